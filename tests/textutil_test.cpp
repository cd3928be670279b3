// Text helpers, number parsing and coding, the tick and sleep, the string
// list and the memory stream.
#include "pxnet/textutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pxnet/osutil.h"

namespace pxnet {
namespace {

using namespace std::string_literals;

// The TrimSP functions drop only spaces, so a tab at an end shields the spaces behind it. Trim
// also drops tabs, line ends and control bytes such as 0x01, but keeps 0x7f.
TEST(TextUtil, TrimVariants) {
  const std::string S = "\t  a b \r\n ";
  EXPECT_EQ(TrimSPLeft(S), S);  // a TAB first: nothing to drop
  EXPECT_EQ(TrimSPLeft("  a "), "a ");
  EXPECT_EQ(TrimSPRight(S), "\t  a b \r\n");
  EXPECT_EQ(TrimSP("  \ta\t  "), "\ta\t");
  EXPECT_EQ(Trim(S), "a b");
  EXPECT_EQ(Trim("\x01\x20\x7f\x20"), "\x7f");
  EXPECT_EQ(Trim("\xe4\x20"), "\xe4");  // high bytes are not blanks
  EXPECT_EQ(Trim(" \t "), "");
}

// In Latin-1 the bytes 0xE4 and 0xC4 are the two cases of one letter, so a mapping that followed
// such a locale would change them.
TEST(TextUtil, CaseMappingIsAsciiOnly) {
  EXPECT_EQ(UpperCase("Content-length: 5\xe4"), "CONTENT-LENGTH: 5\xe4");
  EXPECT_EQ(LowerCase("Set-Cookie: A=B\xc4"), "set-cookie: a=b\xc4");
}

// Right and FetchedRest differ only where a non-empty text lacks the delimiter: SeparateRight then
// returns the whole text, while FetchBin has consumed it and leaves nothing.
struct SplitCase {
  std::string Value, Delimiter, Left, Right, FetchedRest;
};

TEST(TextUtil, SeparateAndFetchBin) {
  const SplitCase Cases[] = {
      {"a=b=c", "=", "a", "b=c", "b=c"},
      {"key: value", ": ", "key", "value", "value"},
      {"x\r\n\r\nbody", "\r\n\r\n", "x", "body", "body"},
      {"abc", "::", "abc", "abc", ""},   // absent: whole text on both sides
      {"abc", "", "abc", "abc", ""},     // an empty delimiter never occurs
      {"=rest", "=", "", "rest", "rest"},
      {"end=", "=", "end", "", ""},
      {"", "=", "", "", ""},
  };
  for (const SplitCase& C : Cases) {
    SCOPED_TRACE(C.Value + " | " + C.Delimiter);
    EXPECT_EQ(SeparateLeft(C.Value, C.Delimiter), C.Left);
    EXPECT_EQ(SeparateRight(C.Value, C.Delimiter), C.Right);
    // FetchBin cuts the fetched part off its argument, so it works on a copy of the constant table
    // entry.
    std::string V = C.Value;
    EXPECT_EQ(FetchBin(V, C.Delimiter), C.Left);
    EXPECT_EQ(V, C.FetchedRest);
  }
}

// Fetch trims the rest as well as the piece it returns: the space at the very end of V is gone
// after the first call, while the tab before "x" survives to the last.
TEST(TextUtil, FetchTrimsSpacesOnlyAndConsumesInOrder) {
  std::string V = "  GET  ->  /index.html ->\tx ";
  EXPECT_EQ(Fetch(V, "->"), "GET");
  EXPECT_EQ(V, "/index.html ->\tx");
  EXPECT_EQ(Fetch(V, "->"), "/index.html");
  EXPECT_EQ(V, "\tx");
  EXPECT_EQ(Fetch(V, "->"), "\tx");
  EXPECT_EQ(V, "");
}

TEST(TextUtil, ReplaceAndCount) {
  // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, giving two replacements, not three.
  EXPECT_EQ(ReplaceString("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(ReplaceString("a::b::", "::", ":0:"), "a:0:b:0:");
  EXPECT_EQ(ReplaceString("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceString("", "a", "x"), "");
  EXPECT_EQ(ReplaceString("abab", "ab", ""), "");
  EXPECT_EQ(CountOfChar("fe80::1:2", ':'), 3);
  // The s suffix keeps the embedded NULs; a plain literal would end after "a" when converted to a
  // string.
  EXPECT_EQ(CountOfChar("a\0b\0"s, '\0'), 2);
  EXPECT_EQ(CountOfChar("", ':'), 0);
}

// CR LF and LF CR each count as one terminator, but two equal bytes do not pair up, so "\r\r\n"
// ends its first line at 0 with a single CR.
TEST(TextUtil, PosCRLFFindsFirstLineEnd) {
  struct Case {
    std::string Value;
    int Pos;
    std::string Terminator;
  } Cases[] = {
      {"abc\r\ndef", 3, "\r\n"}, {"abc\n\rdef", 3, "\n\r"}, {"abc\rdef", 3, "\r"},
      {"abc\ndef", 3, "\n"},     {"\r\r\n", 0, "\r"},       {"\n\n", 0, "\n"},
      {"ab\r", 2, "\r"},         {"abc", -1, ""},           {"", -1, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Value);
    // The junk shows that the terminator is cleared when no line end is found.
    std::string T = "junk";
    EXPECT_EQ(PosCRLF(C.Value, T), C.Pos);
    EXPECT_EQ(T, C.Terminator);
  }
}

TEST(TextUtil, StrictNumberParsing) {
  struct Case {
    std::string Text;
    bool Ok;
    int32_t Value;
  };
  const Case Decimal[] = {
      {"0", true, 0},          {"00042", true, 42},     {"-17", true, -17},
      {"+8", true, 8},         {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},                 {"2147483648", false, 0},
      {"99999999999", false, 0}, {"", false, 0},        {"-", false, 0},
      {" 1", false, 0},        {"1 ", false, 0},        {"12a", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& C : Decimal) {
    SCOPED_TRACE("dec " + C.Text);
    int32_t V = -99;
    // An ASSERT, because V is worth comparing only when the result matched the table.
    ASSERT_EQ(StrToIntStrict(C.Text, V), C.Ok);
    if (C.Ok) {
      EXPECT_EQ(V, C.Value);
    }
    // The default of -5 is not among the table's values, so it cannot be mistaken for a parsed
    // number.
    EXPECT_EQ(StrToIntDef(C.Text, -5), C.Ok ? C.Value : -5);
  }
  // The limit is on the value, not on the digit count: fourteen digits ending in ff give 255,
  // while 80000000 is one above INT32_MAX and is refused instead of turning negative.
  const Case Hex[] = {
      {"0", true, 0},          {"1a", true, 26},        {"FFFF", true, 65535},
      {"000000000000ff", true, 255},                    {"7fffffff", true, INT32_MAX},
      {"80000000", false, 0},  {"ffffffff", false, 0},  {"", false, 0},
      {"g", false, 0},         {"-1", false, 0},        {"1 ", false, 0},
  };
  for (const Case& C : Hex) {
    SCOPED_TRACE("hex " + C.Text);
    int32_t V = -99;
    ASSERT_EQ(HexToIntStrict(C.Text, V), C.Ok);
    if (C.Ok) {
      EXPECT_EQ(V, C.Value);
    }
  }
}

// A drop counts as a wrap only when the top bit goes from set to clear, and the difference is then
// taken modulo 2^32: 0x10 - 0xFFFFFF00 = 0x110. With any other drop the result is the plain
// distance, as in 500 to 200 giving 300.
TEST(TextUtil, TickDeltaHandlesWrap) {
  struct Case {
    uint32_t Old, New, Delta;
  } Cases[] = {
      {100, 100, 0},
      {100, 350, 250},
      {0xFFFFFF00u, 0x00000010u, 0x110},  // wrapped forward
      {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},  // top bit falls: taken as a wrap
      {500, 200, 300},                          // went back without wrapping
      {0x7FFFFFFFu, 0x00000010u, 0x7FFFFFEFu},
      {0xF0000000u, 0xE0000000u, 0x10000000u},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Old);
    EXPECT_EQ(TickDelta(C.Old, C.New), C.Delta);
  }
}

TEST(TextUtil, SleepAdvancesTickInMilliseconds) {
  const uint32_t T0 = GetTick();
  Sleep(30);
  Sleep(0);
  // TickDelta, not a plain comparison, keeps the check valid if the tick counter wraps during the
  // sleep.
  const uint32_t D = TickDelta(T0, GetTick());
  EXPECT_GE(D, 30u);
  EXPECT_LT(D, 60000u);  // generous: only rules out a wrong unit
}

TEST(TextUtil, BigEndianCoding) {
  EXPECT_EQ(CodeInt(0x1F90), "\x1f\x90");
  // Both bytes are NUL, so the expected value needs the s suffix to have a length of 2 instead of
  // 0.
  EXPECT_EQ(CodeInt(0), "\0\0"s);
  EXPECT_EQ(CodeLongInt(0x01020304), "\x01\x02\x03\x04");
  EXPECT_EQ(CodeLongInt(-2), "\xff\xff\xff\xfe");
  EXPECT_EQ(SwapBytes(0x11223344u), 0x44332211u);

  // With eight bytes and positions counted from 1, the last start for a two-byte number is 7 and
  // for a four-byte number 5, where C0 A8 00 01 is read. A start that leaves too few bytes gives
  // 0, not a partial number.
  const std::string Reply = "\x05\x00\x1f\x90\xc0\xa8\x00\x01"s;
  struct Case {
    int Index;
    uint16_t Int;
    int32_t Long;
  } Cases[] = {
      {1, 0x0500, 0x05001F90},
      {3, 0x1F90, 0x1F90C0A8},
      {5, 0xC0A8, static_cast<int32_t>(0xC0A80001u)},
      {6, 0xA800, 0},  // too short for four bytes
      {7, 0x0001, 0},
      {8, 0, 0},       // too short for two bytes
      {9, 0, 0},
      {0, 0, 0},       // positions count from 1
      {-3, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Index);
    EXPECT_EQ(DecodeInt(Reply, C.Index), C.Int);
    EXPECT_EQ(DecodeLongInt(Reply, C.Index), C.Long);
  }
  // The leading "x" moves the number to position 2. The values 0x8000 and 0xFFFF would come back
  // wrong if bytes above 0x7F were sign-extended.
  for (uint16_t V : {uint16_t{0}, uint16_t{1}, uint16_t{0x8000}, uint16_t{0xFFFF}})
    EXPECT_EQ(DecodeInt("x" + CodeInt(V), 2), V);
  for (int32_t V : {0, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(DecodeLongInt(CodeLongInt(V), 1), V);
}

TEST(TextUtil, IncPoint) {
  const char Buf[8] = {};
  EXPECT_EQ(IncPoint(Buf, 5), Buf + 5);
  EXPECT_EQ(IncPoint(Buf + 5, -3), Buf + 2);
}

// ---- string list ----

TEST(StringList, InsertDeleteAndText) {
  TStringList L;
  L.Add("b");
  L.Insert(0, "a");
  // An index equal to the count is valid for Insert and appends.
  L.Insert(2, "c");
  L.Add("");
  // Each line gets a CR LF, the last included, so the empty fourth line shows as a bare CR LF at
  // the end.
  EXPECT_EQ(L.Text(), "a\r\nb\r\nc\r\n\r\n");
  L.Delete(1);
  EXPECT_EQ(L.Lines(), (std::vector<std::string>{"a", "c", ""}));
  // Three lines remain, so Insert takes 0 to 3 but Delete only 0 to 2.
  EXPECT_THROW(L.Insert(4, "x"), std::out_of_range);
  EXPECT_THROW(L.Delete(3), std::out_of_range);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Text(), "");
}

TEST(StringList, ValuesMatchNameWithoutCase) {
  TStringList L;
  L.Add("Plain line");
  L.Add("sid=1");
  L.Add("path=/a=b");
  // Setting an existing name rewrites the whole line in place, with the spelling of this call:
  // "sid=1" becomes "SID=2". An unknown name is appended, even with an empty value.
  L.SetValue("SID", "2");
  L.SetValue("new", "");
  L.SetValue("Path", "/c");
  L.SetValue("Plain line", "x");  // a line without "=" carries no name
  EXPECT_EQ(L.Lines(),
            (std::vector<std::string>{"Plain line", "SID=2", "Path=/c", "new=", "Plain line=x"}));
  EXPECT_EQ(L.IndexOfName("sid"), 1);
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(L.IndexOfName("si"), -1);
  EXPECT_EQ(L.Value("sId"), "2");
  // An empty value and a missing name both read as "", so only IndexOfName tells them apart.
  EXPECT_EQ(L.Value("NEW"), "");
  EXPECT_EQ(L.IndexOfName("new"), 3);
  EXPECT_EQ(L.Value("missing"), "");
}

struct LineCase {
  std::string Bytes;
  std::vector<std::string> Lines;
};

// A line end closes a line without opening another, so "one\r\n" is one line and "\r\n\r\n" is two
// empty ones. Unlike in PosCRLF, LF CR is not a pair here.
const LineCase kLineCases[] = {
    {"", {}},
    {"one", {"one"}},
    {"one\r\n", {"one"}},
    {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"a\n\rb", {"a", "", "b"}},  // LF then CR is two line ends
    {"\r\n\r\n", {"", ""}},
    {"a\r\r\nb\n", {"a", "", "b"}},
    {"x\0y\n"s, {"x\0y"s}},
};

TEST(StringList, LoadFromStreamSplitsAtEveryLineEnd) {
  for (const LineCase& C : kLineCases) {
    SCOPED_TRACE(C.Bytes);
    TMemoryStream S;
    // The prefix is five bytes long, so Seek(5) puts the position just behind it; loading must
    // start there and not at 0. The "old" line shows that loading replaces the list's content.
    WriteStrToStream(S, "skip\n" + C.Bytes);
    S.Seek(5);
    TStringList L;
    L.Add("old");
    L.LoadFromStream(S);
    EXPECT_EQ(L.Lines(), C.Lines);

    TStringList T;
    T.Add("old");
    T.SetText(C.Bytes);
    EXPECT_EQ(T.Lines(), C.Lines);
  }
}

// The list is emptied even when the stream has nothing left to give, whether the position is at
// the end (3) or past it (10).
TEST(StringList, LoadFromStreamAtOrPastEndGivesNoLines) {
  TMemoryStream S;
  WriteStrToStream(S, "a\nb");
  TStringList L;
  L.Add("old");
  L.LoadFromStream(S);  // position is at the end after writing
  EXPECT_EQ(L.Count(), 0);
  S.SetPosition(10);
  L.LoadFromStream(S);
  EXPECT_EQ(L.Count(), 0);
}

// ---- memory stream ----

TEST(MemoryStream, WriteReadSeek) {
  TMemoryStream S;
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Read(nullptr, 4), 0);
  EXPECT_EQ(S.Write("hello world", 11), 11);
  EXPECT_EQ(S.Position(), 11);
  EXPECT_EQ(S.Seek(6), 6);
  // Zero filling supplies the NUL that EXPECT_STREQ needs after the five bytes read.
  char Buf[16] = {};
  EXPECT_EQ(S.Read(Buf, 16), 5);  // fewer at the end
  EXPECT_STREQ(Buf, "world");
  EXPECT_EQ(S.Read(Buf, 1), 0);
  S.Seek(0);
  WriteStrToStream(S, "HELLO");  // overwrite in place
  EXPECT_EQ(S.Size(), 11);
  S.Seek(0);
  EXPECT_EQ(ReadStrFromStream(S, 7), "HELLO w");
  EXPECT_EQ(ReadStrFromStream(S, 100), "orld");
  EXPECT_EQ(ReadStrFromStream(S, 100), "");
  EXPECT_EQ(S.DataString(), "HELLO world");
}

// Moving past the end is allowed and leaves the size alone; only the write at 5 extends it, to two
// old bytes, three zeros and "z". A negative position becomes 0.
TEST(MemoryStream, PositionPastEnd) {
  TMemoryStream S;
  WriteStrToStream(S, "ab");
  S.SetPosition(5);
  EXPECT_EQ(S.Position(), 5);
  char C;
  EXPECT_EQ(S.Read(&C, 1), 0);
  EXPECT_EQ(ReadStrFromStream(S, 3), "");
  WriteStrToStream(S, "z");  // the gap reads as zeros
  EXPECT_EQ(S.DataString(), "ab\0\0\0z"s);
  S.SetPosition(-4);
  EXPECT_EQ(S.Position(), 0);
}

TEST(MemoryStream, SetSizeClampsPositionAndZeroesGrowth) {
  TMemoryStream S;
  WriteStrToStream(S, "abcdef");
  // The position was 6 and is pulled back to the new end; growing again later does not restore it.
  S.SetSize(3);
  EXPECT_EQ(S.Position(), 3);
  EXPECT_EQ(S.DataString(), "abc");
  S.SetSize(5);  // the dropped "de" must not come back
  EXPECT_EQ(S.DataString(), "abc\0\0"s);
  EXPECT_EQ(S.Position(), 3);
  S.Clear();
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Position(), 0);
  // Clear gives the buffer back too, not just the content.
  EXPECT_EQ(S.Capacity(), 0);
  EXPECT_EQ(S.DataString(), "");
}

TEST(MemoryStream, GrowthAcrossMappingThresholdKeepsBytes) {
  TMemoryStream S;
  std::string Chunk(4093, '\0');  // odd size so writes straddle every boundary
  int64_t Total = 0;
  unsigned Seed = 1;
  std::string Expected;
  // Writes of 4093 bytes repeat until 5 MiB is passed, which takes 1281 of them. The generator's
  // fixed seed makes runs repeatable, and its varying bytes make a lost or misplaced chunk show in
  // the comparison.
  while (Total < (int64_t{5} << 20)) {
    for (char& C : Chunk) C = static_cast<char>(Seed = Seed * 1103515245u + 12345u);
    EXPECT_EQ(S.Write(Chunk.data(), static_cast<int64_t>(Chunk.size())), static_cast<int64_t>(Chunk.size()));
    Expected += Chunk;
    Total += static_cast<int64_t>(Chunk.size());
  }
  ASSERT_EQ(S.Size(), Total);
  EXPECT_GE(S.Capacity(), Total);
  EXPECT_LT(S.Capacity(), 4 * Total);  // geometric, not wildly over
  EXPECT_TRUE(std::memcmp(S.Memory(), Expected.data(), Expected.size()) == 0);

  // Copying a part of the stream onto its own end while it grows.
  const int64_t Before = S.Size();
  S.Reserve(Before);  // no-op: capacity is already enough
  // The source lies in the very buffer that this write may have to move, so the old bytes must
  // stay readable until they have been copied.
  S.Write(S.Memory(), Before);
  ASSERT_EQ(S.Size(), 2 * Before);
  EXPECT_TRUE(std::memcmp(S.Memory() + Before, Expected.data(), Expected.size()) == 0);
}

TEST(MemoryStream, ReserveKeepsSizeAndContent) {
  TMemoryStream S;
  WriteStrToStream(S, "keep");
  S.Seek(1);
  S.Reserve(3 << 20);
  EXPECT_GE(S.Capacity(), 3 << 20);
  EXPECT_EQ(S.Size(), 4);
  EXPECT_EQ(S.Position(), 1);
  EXPECT_EQ(S.DataString(), "keep");
}

TEST(MemoryStream, PrepareAndCommitWrite) {
  TMemoryStream S;
  WriteStrToStream(S, "0123456789");
  S.Seek(8);
  char* P = S.PrepareWrite(2 << 20);
  // Memory is read after PrepareWrite because making room may move the buffer; pointers taken
  // earlier may no longer hold.
  ASSERT_EQ(P, S.Memory() + 8);
  EXPECT_GE(S.Capacity(), 8 + (2 << 20));
  EXPECT_EQ(S.Size(), 10);  // preparing alone changes nothing visible
  std::memcpy(P, "abcd", 4);
  // The commit moves the position from 8 to 12 and, as that passes the old end at 10, raises the
  // size to 12.
  S.CommitWrite(4);
  EXPECT_EQ(S.Position(), 12);
  EXPECT_EQ(S.DataString(), "01234567abcd");

  S.Seek(2);
  std::memcpy(S.PrepareWrite(3), "xyz", 3);
  S.CommitWrite(3);  // inside the content: size stays
  EXPECT_EQ(S.Position(), 5);
  EXPECT_EQ(S.DataString(), "01xyz567abcd");

  // From position 5, a commit of the full capacity would end five bytes beyond the buffer.
  S.CommitWrite(S.Capacity());  // more than prepared is capped at capacity
  EXPECT_EQ(S.Position(), S.Capacity());
  EXPECT_EQ(S.Size(), S.Capacity());
}

}  // namespace
}  // namespace pxnet
