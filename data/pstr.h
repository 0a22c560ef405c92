// The length-prefixed string: one length byte, then room for N characters. Record
// fields, file names and text lines are of this kind, so it sits below every module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

template <size_t N> struct PStr {
    static_assert(N >= 1 && N <= 255);
    uint8_t len;
    char ch[N];
};
static_assert(sizeof(PStr<32>) == 33 && alignof(PStr<32>) == 1);
static_assert(sizeof(PStr<255>) == 256);

// Stores the first N characters of text. Only the character bytes that the new
// length covers are assigned: the tail after them keeps whatever it held.
template <size_t N> void pstr_set(PStr<N> &s, std::string_view text)
{
    size_t n = text.size() < N ? text.size() : N;
    for (size_t i = 0; i < n; i++)
        s.ch[i] = text[i];
    s.len = static_cast<uint8_t>(n);
}

// Appends text; the string stops growing at N characters.
template <size_t N> void pstr_append(PStr<N> &s, std::string_view text)
{
    size_t n = s.len;
    for (size_t i = 0; i < text.size() && n < N; i++)
        s.ch[n++] = text[i];
    s.len = static_cast<uint8_t>(n);
}

template <size_t N> std::string_view pstr_view(const PStr<N> &s)
{
    return std::string_view(s.ch, s.len);
}
