#pragma once
// The window description compiled into the program at build time.

#include <cstdint>
#include <span>

std::span<const std::uint8_t> embedded_description();
