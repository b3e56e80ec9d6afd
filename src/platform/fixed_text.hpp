// SPDX-License-Identifier: GPL-3.0-or-later
// A text field of fixed capacity, as the records of the system hold them: a value
// longer than the field is cut at its limit, never written past it.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace velkarn {

template <std::size_t N>
class fixed_text {
  public:
    static constexpr std::size_t capacity = N;

    constexpr fixed_text() = default;
    constexpr fixed_text(std::string_view text) { assign(text); }
    constexpr fixed_text(const char* text) { assign(text); }

    template <std::size_t M>
    constexpr fixed_text(const fixed_text<M>& other) {
        assign(other.view());
    }

    constexpr fixed_text& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    constexpr fixed_text& operator=(const char* text) {
        assign(text);
        return *this;
    }
    // From a field of another capacity (else ambiguous between the text view and the
    // converting constructor).
    template <std::size_t M>
    constexpr fixed_text& operator=(const fixed_text<M>& other) {
        assign(other.view());
        return *this;
    }

    // Takes the text up to its first NUL, cut at the capacity.
    constexpr void assign(std::string_view text) {
        size_ = 0;
        append(text);
    }

    constexpr void append(std::string_view text) {
        for (char c : text) {
            if (c == '\0' || size_ == N) break;
            data_[size_++] = c;
        }
        data_[size_] = '\0';
    }

    constexpr void push_back(char c) { append(std::string_view(&c, 1)); }

    // printf-style formatting into the field; the result is cut at the capacity.
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        std::va_list args;
        va_start(args, pattern);
        int written = std::vsnprintf(data_, N + 1, pattern, args);
        va_end(args);
        size_ = written < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(written), N);
        data_[size_] = '\0';
    }

    // Cuts the text at position n (no effect when it is shorter).
    constexpr void truncate(std::size_t n) {
        if (n < size_) {
            size_ = n;
            data_[size_] = '\0';
        }
    }
    constexpr void clear() { truncate(0); }

    constexpr void to_upper() {
        for (std::size_t i = 0; i < size_; ++i)
            if (data_[i] >= 'a' && data_[i] <= 'z') data_[i] = static_cast<char>(data_[i] - 32);
    }
    constexpr void to_lower() {
        for (std::size_t i = 0; i < size_; ++i)
            if (data_[i] >= 'A' && data_[i] <= 'Z') data_[i] = static_cast<char>(data_[i] + 32);
    }

    // The size never exceeds N; saying so lets the optimizer see every copy is bounded.
    constexpr std::string_view view() const { return {data_, size_ < N ? size_ : N}; }
    constexpr operator std::string_view() const { return view(); }
    constexpr const char* c_str() const { return data_; }
    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr char operator[](std::size_t i) const { return data_[i]; }

    friend constexpr bool operator==(const fixed_text& a, std::string_view b) {
        return a.view() == b;
    }

  private:
    char data_[N + 1]{};
    std::size_t size_ = 0;
};

}  // namespace velkarn
