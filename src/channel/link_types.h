// Link-type bits of the channel network (the `ltype` of each link) and the
// test for an ordinary channel link.
#pragma once

constexpr int kLinkErodible = 0x02;
constexpr int kLinkTrapezoid = 0x04;
constexpr int kLinkBreakpoint = 0x08;
constexpr int kLinkThirdSection = 0x10;
constexpr int kLinkLake = 0x20;
constexpr int kLinkStructure = 0x40;
constexpr int kLinkOvertaken = 0x80;

// An ordinary link: neither a structure nor a lake link, and not a channel
// link that a lake has overtaken.
inline bool ordinary_link(int ltype) {
    if (ltype & (kLinkStructure | kLinkLake)) return false;
    const int sections = kLinkTrapezoid | kLinkBreakpoint | kLinkThirdSection;
    return !((ltype & kLinkOvertaken) && (ltype & sections));
}
