// Ordering a SAF header into the category groups of the tag dictionary.
//
// A group line is a tag "group" whose value names a category; a group comment a tag
// "groupcomment". Group boundaries are kept per category as tag indices, the end being
// the index after the group's last tag. The first tag (HdSize) and the last (DATA) never
// move.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/saffile.h"
#include "tqa/tagfile.h"

namespace tqa {
namespace {

constexpr int64_t kNone = -1;

struct Groups {
  std::array<int64_t, CTagEntry::kCategoryCount> start;
  std::array<int64_t, CTagEntry::kCategoryCount> end;
  Groups() {
    start.fill(kNone);
    end.fill(kNone);
  }
  int64_t LastEnd() const {
    int64_t last = 1;
    for (const int64_t e : end) last = std::max(last, e);
    return last;
  }
  // After a tag moved into the group of category c: the groups behind it move down.
  void Grow(int c) {
    const int64_t s0 = start[c], e0 = end[c];
    for (int64_t& s : start)
      if (s != kNone && s > s0) ++s;
    for (int64_t& e : end)
      if (e != kNone && e >= e0) ++e;
  }
};

// The category a group line names, or kNone (also for a tag that is no group line).
int64_t NamedCategory(const SAF_TAG& tag) {
  CTagEntry::CATEGORY c = CTagEntry::CategoryMisc;
  if (!ascii_case_equals(tag.name, "group") || !CTagEntry::StrToCategory(tag.value, c)) return kNone;
  return c;
}

bool IsGroupLine(const SAF_TAG& tag) { return ascii_case_equals(tag.name, "group"); }
bool IsGroupComment(const SAF_TAG& tag) { return ascii_case_equals(tag.name, "groupcomment"); }

// Moves one tag to another index, the tags in between shifting by one.
void Move(std::vector<SAF_TAG>& tags, size_t from, size_t to) {
  if (from > to)
    std::rotate(tags.begin() + static_cast<std::ptrdiff_t>(to), tags.begin() + static_cast<std::ptrdiff_t>(from),
                tags.begin() + static_cast<std::ptrdiff_t>(from) + 1);
  else if (from < to)
    std::rotate(tags.begin() + static_cast<std::ptrdiff_t>(from), tags.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                tags.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

// Exchanges the group lines, and the group comments that follow one, forward to the front
// in order of appearance; returns the index after them. With groups, a comment counts only
// while the last group line named a category, and the groups' boundaries are recorded.
size_t Gather(std::vector<SAF_TAG>& tags, Groups* groups) {
  size_t pos = 1;
  int64_t current = kNone;
  bool inGroup = false;
  for (size_t i = 1; i + 1 < tags.size(); ++i) {
    if (IsGroupLine(tags[i])) {
      current = NamedCategory(tags[i]);
      if (current == kNone) continue;
      std::swap(tags[i], tags[pos]);
      if (groups != nullptr) groups->end[current] = static_cast<int64_t>(pos) + 1;
      ++pos;
      inGroup = true;
    } else if (IsGroupComment(tags[i]) && inGroup && (groups == nullptr || current != kNone)) {
      std::swap(tags[i], tags[pos]);
      if (groups != nullptr) {
        const int64_t e0 = groups->end[current];
        for (int64_t& e : groups->end)
          if (e != kNone && e >= e0) ++e;
      }
      ++pos;
    }
  }
  if (groups != nullptr) groups->start = groups->end;
  return pos;
}

}  // namespace

bool CSAFFile::BubbleGroups() {
  Gather(tags_, nullptr);
  return true;
}

bool CSAFFile::SortByGroups(bool addGroups) {
  Groups groups;
  size_t i = Gather(tags_, &groups);
  const CTagFile& dictionary = *tagFile_;
  size_t pending = 0;  // comment tags just before tag i, travelling with it
  while (i + 1 < tags_.size()) {
    unsigned entry = 0;
    int c = CTagEntry::CategoryMisc;
    if (dictionary.FindTag(tags_[i].name, entry)) c = tagFile_->GetTagEntry(entry).GetCategory();
    // A category the list does not know has no group state of its own.
    if (c < 0 || c >= CTagEntry::kCategoryCount) c = CTagEntry::CategoryMisc;
    if (c == CTagEntry::CategoryComment) {
      ++pending;
      ++i;
      continue;
    }
    if (groups.end[c] == kNone) {
      if (!addGroups) {
        pending = 0;
        ++i;
        continue;
      }
      const int64_t g = groups.LastEnd();
      tags_.insert(tags_.begin() + g,
                   SAF_TAG{"Group", CTagEntry::CategoryToStr(static_cast<CTagEntry::CATEGORY>(c))});
      groups.start[c] = groups.end[c] = g + 1;
      ++i;
    }
    // Before the first member that does not sort before the tag, and before the comments
    // attached to that member.
    auto at = static_cast<size_t>(groups.start[c]);
    for (auto k = at; k < static_cast<size_t>(groups.end[c]) && k < tags_.size(); ++k) {
      if (dictionary.IsComment(tags_[k].name)) continue;
      if (dictionary.CompareTags(tags_[i].name, tags_[k].name) <= 0) break;
      at = k + 1;
    }
    for (size_t p = 0; p < pending; ++p) {
      Move(tags_, i - pending + p, at++);
      groups.Grow(c);
    }
    pending = 0;
    Move(tags_, i, at);
    groups.Grow(c);
    ++i;
  }
  return true;
}

}  // namespace tqa
