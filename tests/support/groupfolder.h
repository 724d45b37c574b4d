#pragma once
// A lab's shared folder on a disk that keeps whole seconds (ext4 with 128-byte inodes,
// mounted for the test): mode 2775, owned by one user and a group whose members change
// the recordings in it, as a lab's group writes them. Acting as those users needs root,
// and the mount loop devices; where either is missing the test is skipped with why.
//
//   class Lab : public tqatest::GroupFolder {};
//   TEST_F(Lab, ...) { Give(path); ... fork(); BecomeMember(kMembers[0]) ... }

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "scratchmount.h"

namespace tqatest {

class GroupFolder : public testing::Test {
 public:
  static constexpr uid_t kOwner = 2000;
  static constexpr gid_t kGroup = 2100;
  static constexpr uid_t kMembers[] = {2001, 2002};

  // The identity of a member of the group alone (as setpriv --reuid --regid --groups
  // gives it), for a forked process; false where it cannot be taken.
  static bool BecomeMember(uid_t uid) {
    const gid_t group = kGroup;
    return ::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(uid, uid, uid) == 0;
  }

  // The file at file made the owner's and the group's, mode 0664.
  static void Give(const std::string& file) {
    ASSERT_EQ(::chown(file.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  }

  // Whether file still has the owner, group and mode Give gave it.
  static testing::AssertionResult Kept(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return testing::AssertionFailure() << "no " << file;
    if (st.st_uid != kOwner || st.st_gid != kGroup || (st.st_mode & 07777) != 0664)
      return testing::AssertionFailure() << file << " is " << st.st_uid << ":" << st.st_gid << " mode " << std::oct
                                         << (st.st_mode & 07777);
    return testing::AssertionSuccess();
  }

 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    mount_ = std::make_unique<ScratchMount>(MountKind::Ext4WholeSeconds);
    TQA_SKIP_UNLESS_MOUNTED(*mount_);
    // The mount's own folder, which the scratch folder keeps to its owner, for the others
    // to pass through.
    ASSERT_EQ(::chmod(mount_->path().substr(0, mount_->path().rfind('/')).c_str(), 0711), 0);
    lab = mount_->file("lab");
    ASSERT_EQ(::mkdir(lab.c_str(), 0700), 0);
    ASSERT_EQ(::chown(lab.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(lab.c_str(), 02775), 0);
  }

  std::unique_ptr<ScratchMount> mount_;
  std::string lab;  // the folder
};

}  // namespace tqatest
