#pragma once

// Product identity and the maker's details shown in the About text. The developer line, contact
// and web address are distribution settings: change them here and nowhere else.
namespace ProductInfo
{

inline constexpr char applicationName[] = "Quor MD";
inline constexpr char applicationVersion[] = "v1.0.0";
inline constexpr char organizationName[] = "Tessaline";

inline constexpr char developerName[] = "Tessaline";
inline constexpr char contactAddress[] = "quormd@tessaline.example";
inline constexpr char introductionUrl[] = "https://tessaline.example/quor-md";

} // namespace ProductInfo
