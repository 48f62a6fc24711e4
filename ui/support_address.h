#pragma once

// Where users write to: Send feedback and the About box's link.
inline constexpr char16_t kSupportAddress[] = u"support@quorvale.com";
