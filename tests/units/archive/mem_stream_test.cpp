// shlwapi's memory stream as the simulated machine provides it.
#include "tests/support/zip_fixture.h"
#include "platform/native/memory_stream.h"

namespace {

using MemoryStream = ziptest::ArchiveMachine;

// Checks memory-backed streams through the IStream interface alone: reading, writing, seeking,
// reference counts and clones. Most tests create the stream with SHCreateMemStream, which works on
// its own copy of the bytes; the last uses CreateMemoryStream, which there borrows the caller's
// array until the first write. Move wraps a plain number in the union that Seek takes, and
// Position uses it to ask where a stream stands.
LARGE_INTEGER Move(LONGLONG value) {
    LARGE_INTEGER move;
    move.QuadPart = value;
    return move;
}

// Asks by moving zero bytes from the current place, so the stream is not disturbed and can be
// checked between other calls.
uint64_t Position(IStream* stream) {
    ULARGE_INTEGER here{};
    stream->Seek(Move(0), STREAM_SEEK_CUR, &here);
    return here.QuadPart;
}

TEST_F(MemoryStream, HoldsACopyOfTheBytesAndReadsThemInOrder) {
    BYTE bytes[] = {1, 2, 3, 4, 5};
    IStream* stream = SHCreateMemStream(bytes, sizeof(bytes));
    ASSERT_NE(stream, nullptr);
    // Changed after the stream was made; the first read must still deliver 1, from the stream's
    // own copy.
    bytes[0] = 9;
    BYTE read[8] = {};
    ULONG got = 0;
    EXPECT_EQ(stream->Read(read, 2, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(read[0], 1);
    // A read into the end delivers what is left and succeeds; one at the end
    // delivers nothing and says so.
    EXPECT_EQ(stream->Read(read, 8, &got), S_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(read[2], 5);
    EXPECT_EQ(stream->Read(read, 8, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(MemoryStream, SeeksFromEachOriginAndPastTheEnd) {
    BYTE bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    IStream* stream = SHCreateMemStream(bytes, sizeof(bytes));
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 10u);
    EXPECT_EQ(stream->Seek(Move(-4), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    // 6 - 7 would put the position before the first byte. The refused seek leaves it at 6.
    EXPECT_EQ(stream->Seek(Move(-7), STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(Position(stream), 6u);
    EXPECT_EQ(stream->Seek(Move(0), 3, &position), STG_E_INVALIDFUNCTION);

    // Seeking past the end is allowed. Reading there delivers nothing, and the write at 14 grows
    // the 10 bytes to 16, with zeros in places 10 to 13.
    EXPECT_EQ(stream->Seek(Move(14), STREAM_SEEK_SET, &position), S_OK);
    BYTE read[4];
    // Starts at 7 to show that Read itself sets the count to zero.
    ULONG got = 7;
    EXPECT_EQ(stream->Read(read, 4, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    BYTE tail[2] = {0xAA, 0xBB};
    ULONG written = 0;
    EXPECT_EQ(stream->Write(tail, 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 16u);
    stream->Seek(Move(10), STREAM_SEEK_SET, nullptr);
    BYTE gap[6];
    EXPECT_EQ(stream->Read(gap, 6, &got), S_OK);
    EXPECT_EQ(gap[0], 0);
    EXPECT_EQ(gap[3], 0);
    EXPECT_EQ(gap[4], 0xAA);
    stream->Release();
}

TEST_F(MemoryStream, CountsReferencesAndAnswersForItsInterfaces) {
    IStream* stream = SHCreateMemStream(nullptr, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->AddRef(), 2u);
    void* same = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(stream));
    // Starts non-null, so the later check proves that a refused query clears it.
    void* none = &none;
    const IID other = {1, 2, 3, {4}};
    EXPECT_EQ(stream->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The count is 3 before this call: one from creation, one from AddRef and one from the
    // successful query.
    EXPECT_EQ(stream->Release(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}

TEST_F(MemoryStream, AClonePositionsOnItsOwnOverTheSameBytes) {
    BYTE bytes[] = {1, 2, 3};
    IStream* stream = SHCreateMemStream(bytes, sizeof(bytes));
    stream->Seek(Move(1), STREAM_SEEK_SET, nullptr);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    EXPECT_EQ(Position(clone), 1u);
    clone->Seek(Move(0), STREAM_SEEK_SET, nullptr);
    BYTE seven = 7;
    clone->Write(&seven, 1, nullptr);
    EXPECT_EQ(Position(stream), 1u);
    stream->Seek(Move(0), STREAM_SEEK_SET, nullptr);
    BYTE first = 0;
    stream->Read(&first, 1, nullptr);
    EXPECT_EQ(first, 7);
    clone->Release();
    stream->Release();
}

TEST_F(MemoryStream, AnInjectedFaultMakesNoStream) {
    // The fault is good for one call only, so the second attempt succeeds.
    sim::control::InjectFault("SHCreateMemStream", ERROR_NOT_ENOUGH_MEMORY, 1);
    BYTE bytes[] = {1};
    EXPECT_EQ(SHCreateMemStream(bytes, 1), nullptr);
    IStream* stream = SHCreateMemStream(bytes, 1);
    EXPECT_NE(stream, nullptr);
    stream->Release();
}

// The native layer's stream reads a mapped file in place; a change to it
// must never reach the file's bytes, and its clones see the change.
TEST_F(MemoryStream, OverBorrowedBytesReadsThemInPlaceAndCopiesThemOnItsFirstWrite) {
    BYTE bytes[] = {1, 2, 3, 4};
    IStream* stream = CreateMemoryStream(bytes, sizeof(bytes), false);
    ASSERT_NE(stream, nullptr);
    IStream* clone = nullptr;
    // Made before the first write, so the clone has to follow when the shared bytes move from the
    // borrowed array to a copy.
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    bytes[0] = 7;
    BYTE read[4] = {};
    ULONG got = 0;
    EXPECT_EQ(stream->Read(read, 1, &got), S_OK);
    EXPECT_EQ(read[0], 7);

    // The read above left the position at 1, so the two nines replace bytes 1 and 2. The clone,
    // still at 0, then reads 7, 9, 9, 4, while the array keeps its 2 and 3.
    const BYTE change[] = {9, 9};
    ULONG written = 0;
    EXPECT_EQ(stream->Write(change, 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(clone->Read(read, 4, &got), S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(read[0], 7);
    EXPECT_EQ(read[1], 9);
    EXPECT_EQ(read[2], 9);
    EXPECT_EQ(read[3], 4);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(stream->Release(), 0u);
}

}  // namespace
