#pragma once
// TStrings / TStringList: an ordered list of text lines.
#include <string>
#include <vector>

namespace pck {

class TStrings {
public:
    virtual ~TStrings() = default;

    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<size_t>(index)); }
    std::string& operator[](int index) { return lines_.at(static_cast<size_t>(index)); }
    int Add(const std::string& line) { lines_.push_back(line); return Count() - 1; }
    void Insert(int index, const std::string& line) { lines_.insert(lines_.begin() + index, line); }
    void Delete(int index) { lines_.erase(lines_.begin() + index); }
    void Clear() { lines_.clear(); }
    // Copies the lines of another list into this one.
    void Assign(const TStrings& other) { if (&other != this) lines_ = other.lines_; }
    // Exact, case-sensitive search; -1 when absent.
    int IndexOf(const std::string& line) const;
    // Lines joined with "\n" after each; assigning splits on "\n" (a "\r" before it is dropped).
    std::string Text() const;
    void SetText(const std::string& text);

    const std::vector<std::string>& Lines() const { return lines_; }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }

protected:
    std::vector<std::string> lines_;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines) { lines_.assign(lines); }
};

}  // namespace pck
