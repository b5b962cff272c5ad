/*
 * Declares a SHA-256 digest of a byte span: 32 bytes.
 */
#pragma once
#include <array>
#include <cstdint>
#include <span>

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
