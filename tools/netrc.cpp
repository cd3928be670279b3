/*
 * Finds a host's login in netrc text by reading it word by word. The reader keeps one position in
 * the text, and each keyword takes its own value from it, so the search always resumes after what
 * was consumed.
 */
#include "netrc.h"

#include <cstdlib>

#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

class NetrcWords {
 public:
  explicit NetrcWords(const std::string& text) : text_(text) {}
  // The next word; false at the end of the text.
  bool Next(std::string& word) {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    if (at_ >= text_.size()) return false;
    word.clear();
    if (text_[at_] != '"') {
      while (at_ < text_.size() && !IsBlank(text_[at_])) word += text_[at_++];
      return true;
    }
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      word += text_[at_];
    }
    // Without a closing quote this steps one past the end, which the >= test of the next call
    // allows for.
    ++at_;  // the closing quote
    return true;
  }
  // A macro's body: the rest of its line and the lines up to the next
  // empty one.
  void SkipToBlankLine() {
    // The search for the blank line starts after the current line, so a macro's name is never
    // taken for its body.
    at_ = text_.find('\n', at_);
    while (at_ != std::string::npos) {
      const size_t start = ++at_;
      at_ = text_.find('\n', start);
      const std::string line = text_.substr(start, at_ == std::string::npos ? std::string::npos : at_ - start);
      if (line.find_first_not_of(" \t\r") == std::string::npos) break;
    }
    if (at_ == std::string::npos) at_ = text_.size();
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // Only a reference is held, so the text must outlive the reader.
  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

NetrcLogin FindNetrcLogin(const std::string& text, const std::string& host) {
  NetrcLogin result;
  NetrcWords words(text);
  bool applies = false;
  for (std::string word; words.Next(word);) {
    if (word == "machine" || word == "default") {
      // The entries of the first host that applies are the answer.
      if (result.found) break;
      std::string name;
      // "default" has no name after it; the short circuit keeps the next word from being consumed
      // as one.
      applies = word == "default" || (words.Next(name) && pxnet::SameTextNoCase(name, host));
      result.found = applies;
    } else if (word == "login" || word == "password" || word == "account") {
      std::string value;
      // The value is read even for hosts that don't apply, so that a password spelled "machine"
      // isn't taken for a keyword.
      if (!words.Next(value)) break;
      if (applies && word == "login") result.login = value;
      if (applies && word == "password") result.password = value;
    } else if (word == "macdef") {
      words.SkipToBlankLine();
    }
  }
  return result;
}

std::string DefaultNetrcPath() {
  const char* home = std::getenv("HOME");
#ifdef _WIN32
  if (home == nullptr || *home == '\0') home = std::getenv("USERPROFILE");
#endif
  if (home == nullptr || *home == '\0') return {};
  return std::string(home) + "/.netrc";
}

}  // namespace pxfetch
