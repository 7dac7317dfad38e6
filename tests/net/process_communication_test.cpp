/*
 * Tests a shared-memory request and reply channel between an owner, which creates the named memory
 * and semaphores, and an opener, which attaches to them. Each test drives both sides by hand in
 * one thread, alternating their poll calls, and records what arrives through the overridden
 * onRequest and onReply. Covered are message order with one message in flight, an opener without
 * an owner, empty replies, splitting of long text, leftover semaphore counts, permission and
 * ownership checks, removal of the objects and the queue bound. Some tests open the objects
 * directly through shm_open, sem_open and /dev/shm paths.
 */
#include "net/process_communication.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A name of its own for every channel, so that tests never meet.
std::string uniqueName() {
  static int counter = 0;
  // The process id plus a counter keeps names distinct between test processes running at once and
  // between tests in one process.
  return "OrvendaTest_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

class RecordingOwner : public CProcessCommunication {
 public:
  RecordingOwner(const std::string& name, int size) : CProcessCommunication(name, size) {}
  // Leaving `length` unchanged makes the reply the message itself; setting it to 0 makes the reply
  // empty.
  void onRequest(unsigned char* data, uint32_t& length) override {
    messages.emplace_back(reinterpret_cast<const char*>(data), length);
    if (replyEmpty) length = 0;
  }
  std::vector<std::string> messages;
  bool replyEmpty = false;
};

class RecordingOpener : public CProcessCommunication {
 public:
  // By default the opener expects the objects to belong to this process's effective user; passing
  // another user id makes it reject them.
  RecordingOpener(const std::string& name, uint32_t owner = processEffectiveUser())
      : CProcessCommunication(name, 0, owner) {}
  void onReply(const unsigned char* data, uint32_t length) override {
    replies.emplace_back(reinterpret_cast<const char*>(data), length);
  }
  std::vector<std::string> replies;
};

// Includes the terminating NUL, matching the strlen + 1 bytes handed to send.
std::string text(const char* s) { return std::string(s, std::strlen(s) + 1); }

TEST(ProcessCommunicationTest, MessagesArriveInOrderOnePerReply) {
  const std::string name = uniqueName();
  RecordingOwner owner(name, 4096);
  ASSERT_TRUE(owner.isValid());
  RecordingOpener opener(name);
  ASSERT_TRUE(opener.isValid());
  for (const char* m : {"one", "two", "three"}) EXPECT_FALSE(opener.send(m, std::strlen(m) + 1));
  // Only the first send is written at once; the other two wait in the opener's queue.
  EXPECT_EQ(opener.getQueuedMessages(), 2u) << "the first went out at once";
  EXPECT_TRUE(owner.send("x", 1)) << "the owner does not send";
  // Per round, the owner's first poll handles one message and replies, and its second finds
  // nothing because the reply has not been taken. The opener's first poll takes the reply and its
  // second writes the next queued message.
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(owner.poll());
    EXPECT_FALSE(owner.poll()) << "nothing more before the opener takes the reply";
    EXPECT_EQ(owner.messages.size(), static_cast<size_t>(round + 1));
    EXPECT_FALSE(opener.poll());  // takes the reply
    EXPECT_FALSE(opener.poll());  // writes the next message
  }
  EXPECT_EQ(owner.messages, (std::vector<std::string>{text("one"), text("two"), text("three")}));
  EXPECT_EQ(opener.replies.size(), 3u) << "the owner's reply is the message itself when left unchanged";
  EXPECT_FALSE(opener.isAwaitingReply());
}

TEST(ProcessCommunicationTest, WithoutAnOwnerTheChannelIsInvalidForGood) {
  RecordingOpener opener(uniqueName());
  EXPECT_FALSE(opener.isValid());
  // On an invalid channel, send and poll report an error and nothing is queued.
  EXPECT_TRUE(opener.send("a", 2));
  EXPECT_TRUE(opener.poll());
  EXPECT_EQ(opener.getQueuedMessages(), 0u) << "an invalid channel keeps nothing";
}

TEST(ProcessCommunicationTest, AnEmptyReplyEndsTheWait) {
  const std::string name = uniqueName();
  RecordingOwner owner(name, 64);
  owner.replyEmpty = true;
  RecordingOpener opener(name);
  (void)opener.send("a", 2);
  (void)opener.send("b", 2);
  (void)owner.poll();
  (void)opener.poll();
  // An empty reply still counts as the answer: it is recorded as "" and the opener stops waiting,
  // so its next poll can send "b".
  EXPECT_EQ(opener.replies, (std::vector<std::string>{""}));
  EXPECT_FALSE(opener.isAwaitingReply());
  (void)opener.poll();
  (void)owner.poll();
  EXPECT_EQ(owner.messages, (std::vector<std::string>{text("a"), text("b")}));
}

TEST(ProcessCommunicationTest, ALongLogIsSplitAtLineEndsWithinTheMemory) {
  const std::string name = uniqueName();
  constexpr int kSize = 40;
  RecordingOwner owner(name, kSize);
  // The test's own view of the memory: what lies past it must stay as is,
  // and a length the other side wrote too large must not be believed.
  int fd = ::shm_open(("/" + name + "_map").c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // The first four bytes of the mapping hold the length, which leaves 36 bytes for data (kSize -
  // 4).
  auto* view = static_cast<unsigned char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ::close(fd);
  RecordingOpener opener(name);
  ASSERT_EQ(opener.getCapacity(), static_cast<uint32_t>(kSize - 4));
  // "first line\n" (11) plus "second line is longer\n" (22) and a NUL take 34 of the 36 bytes,
  // while the 50-x line cannot fit whole, so the first piece ends at the second line end and the
  // second piece is 35 x's plus a NUL.
  std::string log = "first line\nsecond line is longer\n" + std::string(50, 'x') + "\nend\n";
  (void)opener.send(log.c_str(), log.size() + 1);
  std::string joined;
  for (int i = 0; i < 20 && (opener.isAwaitingReply() || opener.getQueuedMessages() > 0); ++i) {
    (void)owner.poll();
    (void)opener.poll();
  }
  for (const std::string& m : owner.messages) {
    EXPECT_LE(m.size(), static_cast<size_t>(kSize - 4));
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), '\0') << "each piece is a text of its own";
    // Each piece's own NUL is stripped before joining, so the joined pieces must equal the log
    // text.
    joined += m.substr(0, m.size() - 1);
  }
  EXPECT_EQ(joined, log);
  EXPECT_EQ(owner.messages.front(), text("first line\nsecond line is longer\n"))
      << "cut after the last line end that fits";
  EXPECT_EQ(owner.messages[1], std::string(35, 'x') + '\0') << "a line longer than the memory is cut";

  // A length the owner's side claims beyond the memory is cut to it.
  (void)opener.send("z", 2);
  (void)owner.poll();
  // After the owner has answered, the length bytes are overwritten with FF FF FF 7F, a value far
  // past 36 whatever the byte order; the opener must clip the reply to the 36-byte capacity.
  view[0] = 0xFF;
  view[1] = 0xFF;
  view[2] = 0xFF;
  view[3] = 0x7F;
  (void)opener.poll();
  ASSERT_FALSE(opener.replies.empty());
  EXPECT_EQ(opener.replies.back().size(), static_cast<size_t>(kSize - 4));
  ::munmap(view, kSize);
}

TEST(ProcessCommunicationTest, AStaleReplyCountDoesNotPassForTheAnswer) {
  const std::string name = uniqueName();
  RecordingOwner owner(name, 64);
  RecordingOpener opener(name);
  // A reply signal left over from an earlier session.
  sem_t* stale = ::sem_open(("/" + name + "_client").c_str(), 0);
  ASSERT_NE(stale, SEM_FAILED);
  ::sem_post(stale);
  ::sem_close(stale);
  (void)opener.send("m", 2);
  (void)opener.poll();
  EXPECT_TRUE(opener.isAwaitingReply()) << "no reply yet: the owner has not answered";
  EXPECT_TRUE(opener.replies.empty());
  (void)owner.poll();
  (void)opener.poll();
  EXPECT_EQ(opener.replies.size(), 1u);
}

TEST(ProcessCommunicationTest, ObjectsOthersMayReachOrThatBelongToAnotherUserAreRefused) {
  const std::string name = uniqueName();
  RecordingOwner owner(name, 64);
  ASSERT_TRUE(RecordingOpener(name).isValid());
  EXPECT_FALSE(RecordingOpener(name, processEffectiveUser() + 1).isValid()) << "a foreign owner";

  const std::string map = "/" + name + "_map";
  int fd = ::shm_open(map.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ::fstat(fd, &st);
  // The owner creates the memory with mode 0600. The test widens it to 0644 and the opener must
  // refuse, and then the group-postable semaphore case follows the same pattern.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the owner creates private objects";
  ::fchmod(fd, 0644);
  EXPECT_FALSE(RecordingOpener(name).isValid()) << "memory readable by others";
  ::fchmod(fd, 0600);
  ::close(fd);

  const std::string semaphore = "/dev/shm/sem." + name + "_server";
  ASSERT_EQ(::chmod(semaphore.c_str(), 0660), 0);
  EXPECT_FALSE(RecordingOpener(name).isValid()) << "a semaphore the group may post";
  ::chmod(semaphore.c_str(), 0600);
  EXPECT_TRUE(RecordingOpener(name).isValid());
}

TEST(ProcessCommunicationTest, TheOwnerRemovesItsObjectsAndAnOpenerDoesNot) {
  const std::string name = uniqueName();
  {
    RecordingOwner owner(name, 64);
    { RecordingOpener opener(name); }
    EXPECT_EQ(::access(("/dev/shm/" + name + "_map").c_str(), F_OK), 0) << "an opener leaves the objects";
  }
  for (const char* suffix : {"_map", "_server", "_client"}) {
    // Only the "_map" suffix has 'm' second, and shared memory has no "sem." prefix; the two
    // semaphores do.
    std::string file = std::string("/dev/shm/") + (suffix[1] == 'm' ? "" : "sem.") + name + suffix;
    EXPECT_NE(::access(file.c_str(), F_OK), 0) << file;
  }
}

TEST(ProcessCommunicationTest, ASilentOwnerCannotGrowTheQueuePastItsLimit) {
  const std::string name = uniqueName();
  RecordingOwner owner(name, 4096);
  RecordingOpener opener(name);
  std::string line(1000, 'a');
  // 3000 messages of about 1 KB each, with no owner polls in between, far exceed the limit. Whole
  // old messages are dropped, so the queued bytes end below kQueueLimit but within 2000 bytes of
  // it.
  for (int i = 0; i < 3000; ++i) {
    std::string m = std::to_string(i) + line;
    (void)opener.send(m.c_str(), m.size() + 1);
  }
  EXPECT_LE(opener.getQueuedBytes(), CProcessCommunication::kQueueLimit);
  EXPECT_GT(opener.getQueuedBytes(), CProcessCommunication::kQueueLimit - 2000);
  // The oldest go; the newest stays last.
  for (int i = 0; i < 5000 && (opener.isAwaitingReply() || opener.getQueuedMessages() > 0); ++i) {
    (void)owner.poll();
    (void)opener.poll();
  }
  // Message 0 went out at once and so is never dropped; message 1 was among the oldest queued
  // messages and is missing, while message 2999 arrives last.
  EXPECT_EQ(owner.messages.front(), text(("0" + line).c_str())) << "the message in flight was already sent";
  EXPECT_EQ(owner.messages.back(), text(("2999" + line).c_str()));
  EXPECT_NE(owner.messages[1].substr(0, 2), "1a") << "the oldest queued messages were dropped";
}

}  // namespace
