/*
 * Tests a chunked byte stream and the shared memory blocks it hands out. Writes fill chunks whose
 * sizes double, and getMemory joins the chunks into one CMemory. Bytes are read back after
 * setMemory or after getMemory, and read returns true when it fails.
 */
#include "foundation/binary_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/memory.h"

namespace {

// Copies a block's bytes so tests can compare contents by value; a null block gives an empty
// vector, as getMemory returns for a stream with nothing written.
std::vector<uint8_t> bytesOf(const std::shared_ptr<CMemory>& memory) {
  if (!memory) return {};
  return std::vector<uint8_t>(memory->getData(), memory->getData() + memory->size);
}

std::vector<int32_t> chunkSizes(const CBinaryStream& stream) {
  std::vector<int32_t> sizes;
  for (const auto& chunk : stream.getChunks()) sizes.push_back(chunk->size);
  return sizes;
}

TEST(MemoryTest, ViewsShareOneArray) {
  auto owner = std::make_shared<CMemory>("abcdef", 6);
  // The view starts at offset 2 of the owner's array and spans 3 bytes, so it reads "cde" and
  // writes land in the same storage.
  CMemory view(owner->bytes, 2, 3);
  EXPECT_EQ(0, std::memcmp(view.getData(), "cde", 3));
  view.getData()[0] = 'X';
  EXPECT_EQ('X', owner->getData()[2]);
  // The array outlives the block that made it.
  owner.reset();
  EXPECT_EQ('d', view.getData()[1]);
  // A negative size is taken as zero.
  EXPECT_EQ(0, CMemory(-5).size);
}

TEST(BinaryStreamTest, ChunksDoubleAndJoinInOrder) {
  CBinaryStream stream;
  std::vector<uint8_t> data(4100);
  std::iota(data.begin(), data.end(), 0);
  stream.write(data.data(), 1000);
  stream.write(data.data() + 1000, 100);
  // 1000 bytes fit the first 1024-byte chunk; of the next 100, 24 fill it and 76 start a chunk
  // twice as large.
  EXPECT_EQ((std::vector<int32_t>{1024, 2048}), chunkSizes(stream));
  stream.write(data.data() + 1100, 3000);
  // Of 3000 more, 1972 fill the 2048-byte chunk and the last 1028 open a 4096-byte one.
  EXPECT_EQ((std::vector<int32_t>{1024, 2048, 4096}), chunkSizes(stream));
  EXPECT_EQ(4100, stream.getPosition());
  auto memory = stream.getMemory();
  EXPECT_EQ(data, bytesOf(memory));
  // Chunks stay: a second call returns the same bytes, and writing goes on.
  EXPECT_EQ(data, bytesOf(stream.getMemory()));
  const uint8_t more[2] = {7, 8};
  stream.write(more, 2);
  auto longer = bytesOf(stream.getMemory());
  ASSERT_EQ(4102u, longer.size());
  EXPECT_EQ(7, longer[4100]);
  EXPECT_EQ(8, longer[4101]);
  // Blocks handed out stay valid after the stream is cleared.
  stream.clear();
  EXPECT_EQ(data, bytesOf(memory));
}

TEST(BinaryStreamTest, OversizedWriteGetsAChunkOfItsOwnSize) {
  CBinaryStream stream(16);
  std::vector<uint8_t> big(100, 1);
  stream.write(big.data(), 10);
  stream.write(big.data(), 100);
  // 6 bytes fill the first chunk; the other 94 exceed twice 16.
  EXPECT_EQ((std::vector<int32_t>{16, 94}), chunkSizes(stream));
}

TEST(BinaryStreamTest, EmptyWritesGiveNoMemory) {
  CBinaryStream stream;
  EXPECT_EQ(nullptr, stream.getMemory());
  stream.write(nullptr, 0);
  // Even an empty write opens the default 1024-byte chunk, yet getMemory still returns null and
  // leaves that chunk at size 0.
  EXPECT_EQ((std::vector<int32_t>{1024}), chunkSizes(stream));
  EXPECT_EQ(nullptr, stream.getMemory());
  EXPECT_EQ((std::vector<int32_t>{0}), chunkSizes(stream));
}

TEST(BinaryStreamTest, ShortReadsCopyNothingAndKeepTheCursor) {
  CBinaryStream stream;
  stream.setMemory(std::make_shared<CMemory>("0123456789", 10));
  char out[4] = {'a', 'b', 'c', 'd'};
  stream.seek(8);
  // read returns true on failure: 8 + 4 passes the 10 bytes held, so nothing is copied and the
  // cursor stays at 8.
  EXPECT_TRUE(stream.read(out, 4));
  EXPECT_EQ(8, stream.getPosition());
  EXPECT_EQ('a', out[0]);
  // A length that would wrap a 32-bit sum must fail too.
  EXPECT_TRUE(stream.read(out, 0xFFFFFFFCu));
  EXPECT_TRUE(stream.read(out, static_cast<size_t>(-1)));
  stream.seek(-4);
  // Negative and past-the-end positions fail, even for zero bytes.
  EXPECT_TRUE(stream.read(out, 1));
  stream.seek(11);
  EXPECT_TRUE(stream.read(out, 0));
  EXPECT_EQ(0u, stream.remaining());
  stream.seek(6);
  // Exactly the last 4 bytes fit, so this read succeeds and moves the cursor to the end.
  EXPECT_FALSE(stream.read(out, 4));
  EXPECT_EQ(0, std::memcmp(out, "6789", 4));
  EXPECT_EQ(10, stream.getPosition());
  CBinaryStream empty;
  EXPECT_TRUE(empty.read(out, 1));
}

TEST(BinaryStreamTest, WrittenBytesCanBeReadBackThroughTheSameStream) {
  CBinaryStream stream;
  stream.write("hello", 5);
  // The returned block is dropped; the call is made before seeking and reading the written bytes
  // back through the same stream.
  stream.getMemory();
  stream.seek(1);
  char out[3];
  EXPECT_FALSE(stream.read(out, 3));
  EXPECT_EQ(0, std::memcmp(out, "ell", 3));
}

}  // namespace
