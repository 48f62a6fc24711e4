#pragma once

#include <cstdint>

// Ids of the two messages the Windows program registered by name at start-up
// ("WM_ON_TNB_LCLICKED_{D190C85B-217C-4a91-8684-0C523559C67D}" and
// "WM_ON_TNB_RCLICKED_{0BBF61D0-8379-4470-B30A-C11854B9938C}"). Qt needs no
// registration; fixed ids in the range Windows hands out serve the same purpose:
// one id per name, the same for every window of the process. The main dialog
// handles the first; nothing sends either.
inline constexpr uint32_t WM_ON_TNB_LCLICKED = 0xC0A1;
inline constexpr uint32_t WM_ON_TNB_RCLICKED = 0xC0A2;
