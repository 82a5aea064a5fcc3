/*
 * Two walks over the same format string meet in one run of bytes. CaptureFormat has
 * CaptureArguments pull each argument off the va_list into a Writer, which counts bytes even when
 * they no longer fit, and adds the header last. Format checks that header, walks the stored format
 * again, takes each argument from a Reader and appends the result to a Text that enforces the size
 * limit. Both walks take their argument types from ParseDirective, so a change to it or to Kind
 * affects both sides at once. The two public formatting functions wrap Format and restore the
 * caller's string when it fails or throws.
 */
#include "logging/DeferredFormat.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace inlet_logging {
namespace {

// Written and compared in the machine's own byte order, so a buffer from a machine of the opposite
// order fails the first check in Format.
constexpr std::uint32_t kMagic = 0x31464449;
constexpr std::size_t kHeaderSize = 12;
// The header and string length fields are 32 bits wide, so anything longer could not be recorded.
constexpr std::size_t kMaxField = UINT32_MAX;

// These letters are the tag bytes stored in front of each value, and PutKind copies exactly one
// byte, so the underlying type has to stay char. long and long long keep separate tags even where
// they have the same size, because va_arg and snprintf need the exact type.
enum class Kind : char {
  kInt = 'i',
  kLong = 'l',
  kLongLong = 'q',
  kIntMax = 'j',
  kSize = 'z',
  kPtrDiff = 't',
  kDouble = 'd',
  kLongDouble = 'L',
  kPointer = 'p',
  kString = 's',
  kNullString = '0',
};

// One conversion of a format as both sides read it: the capture and the text must agree on
// every argument the format consumes, so both use this parser.
struct Directive {
  std::size_t end = 0;   // one past the conversion character
  bool percent = false;  // a plain "%%"
  bool starWidth = false;
  bool starPrecision = false;
  int width = 0;       // written in the format; 0 when none
  int precision = -1;  // written in the format; -1 when none
  char conversion = 0;
  // KindFor never sets kNullString here; that tag appears only in the captured bytes, when a %s
  // argument was null.
  Kind kind = Kind::kInt;
  // Not recorded in the capture: both sides derive it from the conversion letter, and it picks the
  // type for va_arg and for snprintf.
  bool isUnsigned = false;
  // Whether a precision is a lower bound on the conversion's length (digits it must print).
  bool precisionIsMinimum = false;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits at format[i] as an int; false past INT_MAX, which vsnprintf refuses too.
bool ReadNumber(const char* format, std::size_t length, std::size_t& i, int& value) {
  // With no digits at all the result is 0 and i does not move, which is how "%d" gets width 0 and
  // "%.f" gets precision 0 rather than -1.
  long long number = 0;
  while (i < length && IsDigit(format[i])) {
    number = number * 10 + (format[i] - '0');
    // Checked after each digit, so the wider accumulator cannot overflow: 2147483648 is refused at
    // its tenth digit, however many more follow.
    if (number > INT_MAX) return false;
    ++i;
  }
  value = static_cast<int>(number);
  return true;
}

// Length modifiers, one letter each ('H' for hh, 'q' for ll).
bool KindFor(char length, char conversion, Directive& directive) {
  // Rejecting a pair here makes the capture fail as a whole, since an argument of unknown type
  // cannot be stepped over in a va_list.
  switch (conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      directive.isUnsigned = conversion != 'd' && conversion != 'i';
      directive.precisionIsMinimum = true;
      switch (length) {
        // Variadic arguments narrower than int arrive promoted to int, so h and hh are captured as
        // int. The narrowing happens later, when snprintf sees the modifier in the copied piece.
        case 0:
        case 'H':
        case 'h':
          directive.kind = Kind::kInt;
          return true;
        case 'l':
          directive.kind = Kind::kLong;
          return true;
        case 'q':
          directive.kind = Kind::kLongLong;
          return true;
        case 'j':
          directive.kind = Kind::kIntMax;
          return true;
        case 'z':
          directive.kind = Kind::kSize;
          return true;
        case 't':
          directive.kind = Kind::kPtrDiff;
          return true;
        default:
          return false;
      }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'a':
    case 'A':
    case 'g':
    case 'G':
      // For g and G the precision is a maximum of significant digits, so "%.50g" of 1 prints a
      // single character and the precision says nothing about the length.
      directive.precisionIsMinimum = conversion != 'g' && conversion != 'G';
      // A float argument arrives as double, and l has no effect on these conversions.
      if (length == 0 || length == 'l') {
        directive.kind = Kind::kDouble;
        return true;
      }
      if (length == 'L') {
        directive.kind = Kind::kLongDouble;
        return true;
      }
      return false;
    case 'c':
      directive.kind = Kind::kInt;
      return length == 0;
    case 's':
      directive.kind = Kind::kString;
      return length == 0;
    case 'p':
      directive.kind = Kind::kPointer;
      directive.precisionIsMinimum = true;
      return length == 0;
    default:
      return false;
  }
}

// The conversion that starts at format[pos], a '%'. False when it is not carried.
bool ParseDirective(const char* format, std::size_t length, std::size_t pos, Directive& directive) {
  std::size_t i = pos + 1;
  if (i < length && format[i] == '%') {
    directive.percent = true;
    directive.end = i + 1;
    return true;
  }
  // Flags are skipped without being recorded; they take no argument and reach snprintf as part of
  // the piece Format cuts from the format.
  while (i < length && (format[i] == '-' || format[i] == '+' || format[i] == ' ' ||
                        format[i] == '#' || format[i] == '0' || format[i] == '\'')) {
    ++i;
  }
  if (i < length && format[i] == '*') {
    directive.starWidth = true;
    ++i;
  } else if (!ReadNumber(format, length, i, directive.width)) {
    return false;
  }
  if (i < length && format[i] == '.') {
    ++i;
    if (i < length && format[i] == '*') {
      directive.starPrecision = true;
      ++i;
    } else if (!ReadNumber(format, length, i, directive.precision)) {
      return false;
    }
  }
  // A '$' after a number (%1$d, %*2$d) falls out here as a conversion this parser does not know.
  char modifier = 0;
  if (i < length) {
    switch (format[i]) {
      case 'h':
      case 'l':
        modifier = format[i++];
        // A doubled letter becomes a single code: "%lld" gives 'q' and "%hhd" gives 'H'. A third
        // letter would be taken as the conversion and refused by KindFor.
        if (i < length && format[i] == modifier) {
          modifier = modifier == 'h' ? 'H' : 'q';
          ++i;
        }
        break;
      case 'j':
      case 'z':
      case 't':
      case 'L':
        modifier = format[i++];
        break;
      default:
        break;
    }
  }
  // The format ended before a conversion letter, as in "50%" or "%5l".
  if (i >= length) return false;
  directive.conversion = format[i];
  directive.end = i + 1;
  return KindFor(modifier, directive.conversion, directive);
}

// Capture writes while the bytes fit, counts them all.
class Writer {
 public:
  // A null buffer counts as capacity 0, so asking for the size alone runs through the same code
  // without writing.
  Writer(char* out, std::size_t capacity) : out_(out), capacity_(out ? capacity : 0) {}

  // Leaves room for the header, whose total is known only once all arguments have been written.
  void Skip(std::size_t n) { size_ += n; }
  void Put(const void* bytes, std::size_t n) {
    // The first test keeps the subtraction from wrapping once the size has passed the capacity. A
    // piece that does not fit still adds to the size, so no later, smaller piece is written after
    // the gap.
    if (size_ <= capacity_ && n <= capacity_ - size_) std::memcpy(out_ + size_, bytes, n);
    size_ += n;
  }
  void PutKind(Kind kind) { Put(&kind, 1); }
  template <typename T>
  void PutValue(Kind kind, T value) {
    PutKind(kind);
    Put(&value, sizeof value);
  }
  std::size_t Size() const { return size_; }
  bool Fits() const { return size_ <= capacity_; }
  char* Out() const { return out_; }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// The list is passed by pointer so that each va_arg advances the one list the caller goes on
// reading.
template <typename Signed, typename Unsigned>
void CaptureInteger(Writer& writer, Kind kind, bool isUnsigned, va_list* args) {
  // Signed and unsigned values share a tag, so the reader relies on both having the same size.
  static_assert(sizeof(Signed) == sizeof(Unsigned));
  if (isUnsigned) {
    writer.PutValue(kind, va_arg(*args, Unsigned));
  } else {
    writer.PutValue(kind, va_arg(*args, Signed));
  }
}

using SignedSize = std::make_signed_t<std::size_t>;
using UnsignedPtrDiff = std::make_unsigned_t<std::ptrdiff_t>;

// Returns false at the first directive that is not carried; what the writer holds by then is
// discarded by CaptureFormat.
bool CaptureArguments(Writer& writer, const char* format, std::size_t length, va_list* args) {
  std::size_t pos = 0;
  for (;;) {
    // Literal text needs no record of its own because the whole format is already in the capture,
    // so the scan jumps from one percent sign to the next.
    const void* percent = std::memchr(format + pos, '%', length - pos);
    if (!percent) return true;
    pos = static_cast<std::size_t>(static_cast<const char*>(percent) - format);
    Directive directive;
    if (!ParseDirective(format, length, pos, directive)) return false;
    pos = directive.end;
    if (directive.percent) continue;
    int precision = directive.precision;
    // printf takes its arguments in the order width, precision, value. Format reads them back in
    // that order, so these two steps must stay ahead of the switch.
    if (directive.starWidth) writer.PutValue(Kind::kInt, va_arg(*args, int));
    if (directive.starPrecision) {
      precision = va_arg(*args, int);  // negative: as if none were given
      writer.PutValue(Kind::kInt, precision);
    }
    switch (directive.kind) {
      case Kind::kInt:
        CaptureInteger<int, unsigned>(writer, directive.kind, directive.isUnsigned, args);
        break;
      case Kind::kLong:
        CaptureInteger<long, unsigned long>(writer, directive.kind, directive.isUnsigned, args);
        break;
      case Kind::kLongLong:
        CaptureInteger<long long, unsigned long long>(writer, directive.kind, directive.isUnsigned,
                                                      args);
        break;
      case Kind::kIntMax:
        CaptureInteger<std::intmax_t, std::uintmax_t>(writer, directive.kind, directive.isUnsigned,
                                                      args);
        break;
      case Kind::kSize:
        CaptureInteger<SignedSize, std::size_t>(writer, directive.kind, directive.isUnsigned, args);
        break;
      case Kind::kPtrDiff:
        CaptureInteger<std::ptrdiff_t, UnsignedPtrDiff>(writer, directive.kind,
                                                        directive.isUnsigned, args);
        break;
      case Kind::kDouble:
        writer.PutValue(directive.kind, va_arg(*args, double));
        break;
      case Kind::kLongDouble:
        writer.PutValue(directive.kind, va_arg(*args, long double));
        break;
      case Kind::kPointer:
        writer.PutValue(directive.kind, va_arg(*args, void*));
        break;
      case Kind::kString:
      case Kind::kNullString: {
        const char* text = va_arg(*args, const char*);
        // Tested before any length is taken, since strlen and strnlen may not be given a null
        // pointer.
        if (!text) {
          writer.PutKind(Kind::kNullString);
          break;
        }
        // With a precision the text need not be terminated within it: read no further.
        const std::size_t n =
            precision >= 0 ? strnlen(text, static_cast<std::size_t>(precision)) : std::strlen(text);
        if (n > kMaxField) return false;
        writer.PutValue(Kind::kString, static_cast<std::uint32_t>(n));
        writer.Put(text, n);
        // The terminator lets the reader hand snprintf a pointer straight into the capture. For
        // "%s" with "abc" the capture takes 12 header bytes, 3 for the format, then 1 + 4 + 3 + 1
        // for the argument: 24 in all.
        writer.Put("", 1);
        break;
      }
    }
  }
}

// Reads a capture, refusing whatever the capture side cannot have written.
class Reader {
 public:
  Reader(const char* data, std::size_t size, std::size_t pos)
      : data_(data), size_(size), pos_(pos) {}

  // Leaves the position alone on a mismatch, which lets String try the null tag first and the text
  // tag afterwards.
  bool Expect(Kind kind) {
    if (pos_ >= size_ || data_[pos_] != static_cast<char>(kind)) return false;
    ++pos_;
    return true;
  }
  template <typename T>
  bool Value(Kind kind, T& value) {
    // Expect succeeds only with the position inside the data, so the subtraction cannot wrap.
    if (!Expect(kind) || size_ - pos_ < sizeof value) return false;
    // Copied rather than read through a cast pointer, because values follow one another without
    // padding and may lie at any address.
    std::memcpy(&value, data_ + pos_, sizeof value);
    pos_ += sizeof value;
    return true;
  }
  // A %s: null, or its bytes, terminated in the capture.
  bool String(const char*& text, std::size_t& n) {
    if (Expect(Kind::kNullString)) {
      text = nullptr;
      n = 0;
      return true;
    }
    std::uint32_t length = 0;
    // Equality is refused too: the length bytes must be followed by room for one terminator.
    if (!Value(Kind::kString, length) || size_ - pos_ <= length) return false;
    text = data_ + pos_;
    n = length;
    // A NUL inside the text is refused because strlen or strnlen would have stopped there during
    // the capture. The pointer handed out refers to the capture's own memory and lasts only as
    // long as that does.
    if (text[n] != '\0' || std::memchr(text, '\0', n)) return false;
    pos_ += n + 1;
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_;
};

template <typename T>
int Snprintf(char* buffer, std::size_t size, const char* piece, const int* stars, int starCount,
             T value) {
  // The number of stars, not their role, picks the call: "%*d" and "%.*d" both pass stars[0],
  // while "%*.*d" passes width and then precision.
  switch (starCount) {
    case 0:
      return std::snprintf(buffer, size, piece, value);
    case 1:
      return std::snprintf(buffer, size, piece, stars[0], value);
    default:
      return std::snprintf(buffer, size, piece, stars[0], stars[1], value);
  }
}

// The text as it is made: appended to `out` up to the first NUL, then only checked.
class Text {
 public:
  Text(std::string& out, std::size_t limit) : out_(out), start_(out.size()), limit_(limit) {}

  // Counts only what this object appended, not what the caller's string already held. It cannot
  // wrap, since each append is first checked against it.
  std::size_t Left() const { return limit_ - (out_.size() - start_); }

  bool Literal(const char* text, std::size_t n) {
    // Once the text is cut, further pieces succeed without adding anything, so Format still walks
    // and checks the rest of the capture.
    if (cut_) return true;
    if (n > Left()) return false;
    out_.append(text, n);
    return true;
  }

  // Formats one conversion, `minimum` being the length it is bound to reach.
  template <typename T>
  bool Conversion(const char* piece, const int* stars, int starCount, long long minimum, T value) {
    if (cut_) return true;
    // Refuses an oversized width or precision before snprintf spends time on it: "%1000d" with 100
    // bytes left stops here.
    if (minimum > 0 && static_cast<unsigned long long>(minimum) > Left()) return false;
    char small[256];
    const int n = Snprintf(small, sizeof small, piece, stars, starCount, value);
    // A negative result is a failure of snprintf itself; otherwise it is the full length, even
    // when the small buffer cut the output.
    if (n < 0 || static_cast<std::size_t>(n) > Left()) return false;
    const std::size_t length = static_cast<std::size_t>(n);
    // Strictly less, because snprintf needs one byte for its NUL: 255 characters fit in the 256
    // bytes, 256 take the second path.
    if (length < sizeof small) {
      // A %c of 0 puts a NUL within the counted length. "%5c" of 0 yields four spaces and a NUL,
      // so the spaces are kept and the text ends there.
      const void* nul = std::memchr(small, '\0', length);
      if (nul) {
        out_.append(small, static_cast<std::size_t>(static_cast<const char*>(nul) - small));
        cut_ = true;
      } else {
        out_.append(small, length);
      }
      return true;
    }
    const std::size_t old = out_.size();
    // The long result is written straight into the string, which is first grown by exactly the
    // length the first call reported; a different length from the second call is refused.
    out_.resize(old + length);
    // The string's own terminator takes the NUL snprintf ends with.
    if (Snprintf(out_.data() + old, length + 1, piece, stars, starCount, value) != n) return false;
    const void* nul = std::memchr(out_.data() + old, '\0', length);
    if (nul) {
      out_.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - out_.data()));
      cut_ = true;
    }
    return true;
  }

 private:
  std::string& out_;
  std::size_t start_;
  std::size_t limit_;
  bool cut_ = false;
};

// A conversion with no flag, width or precision and no length modifier but l, ll, j, z or t:
// its text is the value's plain digits (or a string's bytes), which need no snprintf.
bool IsPlain(const char* piece) {
  // Skips the percent sign and the modifiers, then requires exactly one more character. "%ld"
  // passes; "%5d" and "%hhd" do not, the latter because its value still has to be narrowed by
  // snprintf.
  std::size_t i = 1;
  while (piece[i] == 'l' || piece[i] == 'j' || piece[i] == 'z' || piece[i] == 't') ++i;
  return piece[i] != '\0' && piece[i + 1] == '\0';
}

template <typename T>
bool PlainInteger(Text& text, char conversion, T value) {
  int base = 10;
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
      break;
    case 'x':
    case 'X':
      base = 16;
      break;
    case 'o':
      base = 8;
      break;
    default:
      return false;
  }
  // Ample for the longest case here: a 64-bit value in octal takes 22 digits. to_chars writes no
  // terminator, so the length comes from the pointer it returns.
  char digits[72];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, base);
  // to_chars produces lower-case hexadecimal digits only.
  if (conversion == 'X') {
    for (char* c = digits; c != result.ptr; ++c)
      if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return text.Literal(digits, static_cast<std::size_t>(result.ptr - digits));
}

template <typename Signed, typename Unsigned>
bool FormatInteger(Reader& reader, Text& text, Kind kind, const Directive& directive,
                   const char* piece, const int* stars, int starCount, long long minimum) {
  // %c has to be excluded, since it passes IsPlain but prints a character, not digits.
  const bool plain = starCount == 0 && directive.conversion != 'c' && IsPlain(piece);
  if (directive.isUnsigned) {
    Unsigned value{};
    // Read before any formatting, and even when the text is already cut, so that the reader stays
    // in step with the directives that follow.
    if (!reader.Value(kind, value)) return false;
    if (plain) return PlainInteger(text, directive.conversion, value);
    return text.Conversion(piece, stars, starCount, minimum, value);
  }
  Signed value{};
  if (!reader.Value(kind, value)) return false;
  if (plain) return PlainInteger(text, directive.conversion, value);
  return text.Conversion(piece, stars, starCount, minimum, value);
}

// One conversion's argument, from the capture to the text.
bool FormatOne(Reader& reader, Text& text, const Directive& directive, const char* piece,
               const int* stars, int starCount, int precision, long long minimum) {
  switch (directive.kind) {
    case Kind::kInt:
      return FormatInteger<int, unsigned>(reader, text, directive.kind, directive, piece, stars,
                                          starCount, minimum);
    case Kind::kLong:
      return FormatInteger<long, unsigned long>(reader, text, directive.kind, directive, piece,
                                                stars, starCount, minimum);
    case Kind::kLongLong:
      return FormatInteger<long long, unsigned long long>(reader, text, directive.kind, directive,
                                                          piece, stars, starCount, minimum);
    case Kind::kIntMax:
      return FormatInteger<std::intmax_t, std::uintmax_t>(reader, text, directive.kind, directive,
                                                          piece, stars, starCount, minimum);
    case Kind::kSize:
      return FormatInteger<SignedSize, std::size_t>(reader, text, directive.kind, directive, piece,
                                                    stars, starCount, minimum);
    case Kind::kPtrDiff:
      return FormatInteger<std::ptrdiff_t, UnsignedPtrDiff>(reader, text, directive.kind, directive,
                                                            piece, stars, starCount, minimum);
    case Kind::kDouble: {
      double value = 0;
      return reader.Value(directive.kind, value) &&
             text.Conversion(piece, stars, starCount, minimum, value);
    }
    case Kind::kLongDouble: {
      long double value = 0;
      return reader.Value(directive.kind, value) &&
             text.Conversion(piece, stars, starCount, minimum, value);
    }
    case Kind::kPointer: {
      void* value = nullptr;
      return reader.Value(directive.kind, value) &&
             text.Conversion(piece, stars, starCount, minimum, value);
    }
    case Kind::kString:
    case Kind::kNullString: {
      const char* value = nullptr;
      std::size_t n = 0;
      // On success a null value stands for a captured null string, distinct from an empty one,
      // which has a pointer and length 0.
      if (!reader.String(value, n)) return false;
      // The capture keeps no more than the precision asks for.
      if (value && precision >= 0 && n > static_cast<std::size_t>(precision)) return false;
      // The bytes themselves, which hold no NUL; a null string prints what snprintf makes of it.
      if (value && starCount == 0 && IsPlain(piece)) return text.Literal(value, n);
      return text.Conversion(piece, stars, starCount, minimum, value);
    }
  }
  return false;
}

// May leave part of the text in `out` when it returns false or throws; both callers cut the string
// back to its earlier length.
bool Format(const char* data, std::size_t size, std::string& out, std::size_t limit,
            bool boundEveryPrecision) {
  if (!data || size < kHeaderSize) return false;
  std::uint32_t magic = 0;
  std::uint32_t total = 0;
  std::uint32_t formatLength = 0;
  std::memcpy(&magic, data, 4);
  std::memcpy(&total, data + 4, 4);
  std::memcpy(&formatLength, data + 8, 4);
  // The last test also demands a byte for the format's NUL. It is written as a subtraction,
  // guarded by the size check above, so a huge stored length cannot overflow a sum.
  if (magic != kMagic || total != size || size - kHeaderSize <= formatLength) return false;
  const char* format = data + kHeaderSize;
  const std::size_t length = formatLength;
  // The format must end exactly at its stated length. An earlier NUL would make snprintf see less
  // of a piece than the parser does.
  if (format[length] != '\0' || std::memchr(format, '\0', length)) return false;

  Reader reader(data, size, kHeaderSize + length + 1);
  Text text(out, limit);
  std::string piece;
  std::size_t pos = 0;
  while (pos < length) {
    const void* percent = std::memchr(format + pos, '%', length - pos);
    const std::size_t next =
        percent ? static_cast<std::size_t>(static_cast<const char*>(percent) - format) : length;
    // With no percent sign left, this appends the tail of the format and the loop ends.
    if (!text.Literal(format + pos, next - pos)) return false;
    if (!percent) break;
    Directive directive;
    if (!ParseDirective(format, length, next, directive)) return false;
    pos = directive.end;
    if (directive.percent) {
      if (!text.Literal("%", 1)) return false;
      continue;
    }
    int stars[2] = {0, 0};
    int starCount = 0;
    long long width = directive.width;
    int precision = directive.precision;
    if (directive.starWidth) {
      // A negative width is kept as it is, since snprintf itself reads it as left-justified.
      if (!reader.Value(Kind::kInt, stars[starCount])) return false;
      width = stars[starCount++];
    }
    if (directive.starPrecision) {
      if (!reader.Value(Kind::kInt, stars[starCount])) return false;
      precision = stars[starCount++];
    }
    // A negative width counts by its magnitude, and the wider type keeps the negation of INT_MIN
    // from overflowing. "%8.3d" gives 8 and "%.5d" gives 5.
    long long minimum = width < 0 ? -width : width;
    // For strings a precision is an upper bound, so "%.1000s" of a short text must not be refused
    // for lack of room. A negative precision never exceeds the minimum and drops out here.
    if (precision > minimum && (directive.precisionIsMinimum || boundEveryPrecision) &&
        directive.kind != Kind::kString) {
      minimum = precision;
    }
    // Cuts out one directive with its flags and modifiers, as a terminated string snprintf can
    // take by itself: for "n=%-4d;" the piece is "%-4d".
    piece.assign(format + next, directive.end - next);
    if (!FormatOne(reader, text, directive, piece.c_str(), stars, starCount, precision, minimum))
      return false;
  }
  // Bytes left over after the last directive mean the arguments do not match the format, so the
  // capture is refused although its text is complete.
  return reader.AtEnd();
}

}  // namespace

std::size_t CaptureFormat(char* out, std::size_t capacity, const char* format, va_list args) {
  if (!format) return 0;
  const std::size_t length = std::strlen(format);
  if (length > kMaxField) return 0;
  Writer writer(out, capacity);
  writer.Skip(kHeaderSize);
  writer.Put(format, length + 1);
  va_list copy;
  // Besides leaving the caller's list unread, the copy is a local object. On platforms where
  // va_list is an array type, the address of the parameter itself would have a different type.
  va_copy(copy, args);
  const bool carried = CaptureArguments(writer, format, length, &copy);
  va_end(copy);
  // 0 cannot be confused with a size, as even an empty format takes 13 bytes: the header and one
  // NUL.
  if (!carried || writer.Size() > kMaxField) return 0;
  // The header goes in only when everything fitted, so a capture cut short never gets its mark.
  if (writer.Fits()) {
    const std::uint32_t header[3] = {kMagic, static_cast<std::uint32_t>(writer.Size()),
                                     static_cast<std::uint32_t>(length)};
    std::memcpy(writer.Out(), header, sizeof header);
  }
  return writer.Size();
}

bool FormatCapturedWithin(const char* data, std::size_t size, std::string& out, std::size_t limit) {
  const std::size_t start = out.size();
  try {
    // The final true makes every precision except a string's count against the limit, %g included.
    // A plain false falls through to the same clean-up as an exception.
    if (Format(data, size, out, limit, true)) return true;
  } catch (...) {
    // Out of memory for the text: nothing is kept.
  }
  out.resize(start);
  return false;
}

bool FormatCaptured(const char* data, std::size_t size, std::string& out) {
  const std::size_t start = out.size();
  try {
    // Here a %g precision is not held against the limit, so a large one that prints few digits
    // still succeeds, as it would in vsnprintf.
    if (Format(data, size, out, INT_MAX, false)) return true;
  } catch (...) {
  }
  // Format appends piece by piece, so a late failure may leave earlier pieces behind; shrinking
  // the string removes them and keeps what the caller had.
  out.resize(start);
  return false;
}

}  // namespace inlet_logging
