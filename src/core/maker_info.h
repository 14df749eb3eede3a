// Who made this installation: the one place for the maker's names and
// contact data shown by the support tab and the translation table. The
// values are neutral placeholders; a branded build replaces them here.
#pragma once

namespace qwt {

inline constexpr const char* MAKER_NAME_ZH = "示例仪器有限公司";
inline constexpr const char* MAKER_NAME_EN = "Example Instruments Co., Ltd.";
inline constexpr const char* MAKER_SUPPORT_PHONE = "000-0000-0000";
// A reserved documentation domain: it points at no real site.
inline constexpr const char* MAKER_WEBSITE = "https://www.example.com";

}  // namespace qwt
