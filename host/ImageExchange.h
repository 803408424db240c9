// The pixel exchange between the host's buffers and the working image: 8 or 16-bit samples,
// 3 or 4 per pixel, either sample order, in both directions, polling the host's abort
// check every 20 rows. The usual layouts go by the vector loops of ImageExchangeKernel.h
// where the machine has AVX2, the rest by scalar loops; every path gives the same bytes.
#pragma once

#include <cstdint>

#include "host/HostApi.h"
#include "host/ImageBuffer.h"

class WorkerPool;

namespace exchange {

// The host's full white in 16 bits (its range is 0..32768).
inline constexpr std::uint16_t kFullWhite16 = 32768;

// True when converting src into a fresh dest writes every byte of dest (the working layout
// from 8 or 16-bit RGB), so that dest's memory needs no zeros first.
bool writesWholePixels(const ImageBuffer& dest, const ImageBuffer& src);

// Samples 0..2 of every pixel of src into dest (the same height and width, at least three
// samples per pixel each; dest.data set). fresh: dest was just allocated, so its old samples
// are not read (its fourth bytes become 0 where writesWholePixels). Answers the low byte of
// the abort answer that stopped it, 0 when every row was converted; rowsDone: rows written
// (with a pool of several threads, rows past them may have been written too).
std::uint8_t convertRows(const ps::FilterRecord* record, const ImageBuffer& dest, const ImageBuffer& src, bool fresh,
                         std::uint32_t& rowsDone, WorkerPool* pool = nullptr);

// The AVX2 loops (ImageExchangeAvx2.cpp): whole groups of 8 pixels from the start of the row;
// they answer the pixels done.
std::uint32_t toWork8Avx2(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, std::uint32_t srcChannels,
                          bool swap, bool fresh);
std::uint32_t toWork16Avx2(std::uint8_t* dst, const std::uint16_t* src, std::uint32_t width, std::uint32_t srcChannels,
                           bool swap, bool fresh);
std::uint32_t fromWork8Avx2(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, bool swap);
std::uint32_t fromWork16Avx2(std::uint16_t* dst, const std::uint8_t* src, std::uint32_t width, bool swap);

}  // namespace exchange
