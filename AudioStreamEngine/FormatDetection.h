#pragma once
// The frame tests and header readers of the audio start search. Each reads
// only the bytes it is told lie in the chunk.

#include <cstdint>

struct XHEADDATA;

// Sample rate in Hz by the frame header's sample-rate index; 3 is reserved.
inline constexpr int sr_table[4] = {44100, 48000, 32000, 99999};

// 1 when an MPEG-1 or MPEG-2 Layer III frame header starts at `position` of
// the chunk (`length` bytes), else 0. On 1, the frame's bit rate in kbit/s
// goes to *frameBitRateKbps when it is given.
int valid_MP3_frame(const std::uint8_t* chunk, int position, int length, int* frameBitRateKbps = nullptr);

// 1 when an AAC ADTS header starts at `position` of the chunk, else 0.
int valid_AAC_frame(const std::uint8_t* chunk, int position, int length);

// Reads the Xing VBR header of the MPEG frame at `frame` into X; 1 when one
// was found. `available` bytes lie at `frame`: a header that needs more is
// taken as absent (0), and X keeps its fields but `flags`, which becomes 0.
int GetXingHeader(XHEADDATA* X, const std::uint8_t* frame, int available);

// The 32-bit big-endian integer at `bytes`.
std::int32_t ExtractI4(const std::uint8_t* bytes);
