// tests/support/image.cpp: PNG writing and reading with a small deflate
// codec of its own, and exact picture comparison with readable messages.
#include "tests/support/image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testimg {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

uint32_t Adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// ---------------------------------------------------------------------------
// Deflate tables (RFC 1951)
// ---------------------------------------------------------------------------
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------
// Deflate writer: one fixed-Huffman block, greedy LZ77 with hash chains.
// ---------------------------------------------------------------------------
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Writes the low n bits of v, least significant first.
    void Bits(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            acc_ |= ((v >> i) & 1u) << count_;
            if (++count_ == 8)
                Flush();
        }
    }
    // Writes a Huffman code of n bits, most significant first.
    void Code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i)
            Bits((code >> i) & 1u, 1);
    }
    void Finish() {
        if (count_ > 0)
            Flush();
    }

private:
    void Flush() {
        out_.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        count_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

void FixedLiteral(BitWriter& w, int v) {
    if (v < 144) {
        w.Code(0x30 + v, 8);
    } else if (v < 256) {
        w.Code(0x190 + (v - 144), 9);
    } else if (v < 280) {
        w.Code(v - 256, 7);
    } else {
        w.Code(0xC0 + (v - 280), 8);
    }
}

void FixedMatch(BitWriter& w, int length, int distance) {
    int li = 28;
    while (kLengthBase[li] > length)
        --li;
    FixedLiteral(w, 257 + li);
    w.Bits(length - kLengthBase[li], kLengthExtra[li]);
    int di = 29;
    while (kDistBase[di] > distance)
        --di;
    w.Code(di, 5);
    w.Bits(distance - kDistBase[di], kDistExtra[di]);
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    constexpr int kWindow = 32768;
    constexpr int kHashSize = 1 << 15;
    constexpr int kMaxChain = 64;
    constexpr int kMaxMatch = 258;
    std::vector<uint8_t> out;
    BitWriter w(out);
    w.Bits(1, 1);  // final block
    w.Bits(1, 2);  // fixed Huffman codes
    std::vector<int> head(kHashSize, -1);
    std::vector<int> prev(in.size(), -1);
    const int n = static_cast<int>(in.size());
    auto hash = [&](int i) {
        return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & (kHashSize - 1);
    };
    auto insert = [&](int i) {
        if (i + 2 >= n)
            return;
        const int h = hash(i);
        prev[i] = head[h];
        head[h] = i;
    };
    int i = 0;
    while (i < n) {
        int bestLen = 0, bestDist = 0;
        if (i + 2 < n) {
            int cand = head[hash(i)];
            for (int chain = 0; cand >= 0 && i - cand <= kWindow && chain < kMaxChain; ++chain) {
                int len = 0;
                const int limit = std::min(kMaxMatch, n - i);
                while (len < limit && in[cand + len] == in[i + len])
                    ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = i - cand;
                    if (len == limit)
                        break;
                }
                cand = prev[cand];
            }
        }
        if (bestLen >= 3) {
            FixedMatch(w, bestLen, bestDist);
            for (int k = 0; k < bestLen; ++k)
                insert(i + k);
            i += bestLen;
        } else {
            FixedLiteral(w, in[i]);
            insert(i);
            ++i;
        }
    }
    FixedLiteral(w, 256);
    w.Finish();
    return out;
}

// ---------------------------------------------------------------------------
// Inflate: stored, fixed and dynamic blocks.
// ---------------------------------------------------------------------------
class Inflater {
public:
    Inflater(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Run(std::vector<uint8_t>* out, std::string* error) {
        out_ = out;
        int final = 0;
        do {
            final = Bits(1);
            const int type = Bits(2);
            bool ok = false;
            if (type == 0) {
                ok = Stored();
            } else if (type == 1) {
                ok = FixedBlock();
            } else if (type == 2) {
                ok = DynamicBlock();
            }
            if (!ok || overrun_) {
                *error = "damaged deflate stream";
                return false;
            }
        } while (!final);
        return true;
    }

private:
    struct Huffman {
        uint16_t count[16] = {};
        uint16_t symbol[320] = {};
    };

    int Bits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (bitPos_ == 0) {
                if (pos_ >= size_) {
                    overrun_ = true;
                    return 0;
                }
                cur_ = data_[pos_++];
            }
            v |= ((cur_ >> bitPos_) & 1) << i;
            bitPos_ = (bitPos_ + 1) & 7;
        }
        return v;
    }

    static bool Build(Huffman& h, const uint8_t* lengths, int n) {
        std::memset(h.count, 0, sizeof h.count);
        for (int i = 0; i < n; ++i)
            h.count[lengths[i]]++;
        h.count[0] = 0;
        uint16_t offs[16] = {};
        for (int len = 1; len < 16; ++len)
            offs[len] = offs[len - 1] + h.count[len - 1];
        for (int i = 0; i < n; ++i) {
            if (lengths[i] != 0)
                h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
        }
        return true;
    }

    int Decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= Bits(1);
            if (overrun_)
                return -1;
            const int count = h.count[len];
            if (code - count < first)
                return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }

    bool Stored() {
        bitPos_ = 0;
        if (pos_ + 4 > size_)
            return false;
        const int len = data_[pos_] | (data_[pos_ + 1] << 8);
        const int nlen = data_[pos_ + 2] | (data_[pos_ + 3] << 8);
        pos_ += 4;
        if ((len ^ 0xFFFF) != nlen || pos_ + len > size_)
            return false;
        out_->insert(out_->end(), data_ + pos_, data_ + pos_ + len);
        pos_ += len;
        return true;
    }

    bool Codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            const int sym = Decode(lit);
            if (sym < 0)
                return false;
            if (sym < 256) {
                out_->push_back(static_cast<uint8_t>(sym));
            } else if (sym == 256) {
                return true;
            } else {
                const int li = sym - 257;
                if (li >= 29)
                    return false;
                const int len = kLengthBase[li] + Bits(kLengthExtra[li]);
                const int ds = Decode(dist);
                if (ds < 0 || ds >= 30)
                    return false;
                const size_t d = kDistBase[ds] + Bits(kDistExtra[ds]);
                if (d > out_->size() || overrun_)
                    return false;
                const size_t from = out_->size() - d;
                for (int k = 0; k < len; ++k)
                    out_->push_back((*out_)[from + k]);
            }
        }
    }

    bool FixedBlock() {
        uint8_t lengths[288];
        for (int i = 0; i < 144; ++i)
            lengths[i] = 8;
        for (int i = 144; i < 256; ++i)
            lengths[i] = 9;
        for (int i = 256; i < 280; ++i)
            lengths[i] = 7;
        for (int i = 280; i < 288; ++i)
            lengths[i] = 8;
        Huffman lit, dist;
        Build(lit, lengths, 288);
        uint8_t dl[30];
        std::memset(dl, 5, sizeof dl);
        Build(dist, dl, 30);
        return Codes(lit, dist);
    }

    bool DynamicBlock() {
        const int nlen = Bits(5) + 257;
        const int ndist = Bits(5) + 1;
        const int ncode = Bits(4) + 4;
        if (nlen > 286 || ndist > 30)
            return false;
        uint8_t lengths[320] = {};
        for (int i = 0; i < ncode; ++i)
            lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
        Huffman lencode;
        Build(lencode, lengths, 19);
        int index = 0;
        while (index < nlen + ndist) {
            int sym = Decode(lencode);
            if (sym < 0)
                return false;
            if (sym < 16) {
                lengths[index++] = static_cast<uint8_t>(sym);
                continue;
            }
            int len = 0, repeat = 0;
            if (sym == 16) {
                if (index == 0)
                    return false;
                len = lengths[index - 1];
                repeat = 3 + Bits(2);
            } else if (sym == 17) {
                repeat = 3 + Bits(3);
            } else {
                repeat = 11 + Bits(7);
            }
            if (index + repeat > nlen + ndist)
                return false;
            while (repeat--)
                lengths[index++] = static_cast<uint8_t>(len);
        }
        Huffman lit, dist;
        Build(lit, lengths, nlen);
        Build(dist, lengths + nlen, ndist);
        return Codes(lit, dist);
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int bitPos_ = 0;
    int cur_ = 0;
    bool overrun_ = false;
    std::vector<uint8_t>* out_ = nullptr;
};

// ---------------------------------------------------------------------------
// PNG chunks
// ---------------------------------------------------------------------------
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 24));
    v.push_back(static_cast<uint8_t>(x >> 16));
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

uint32_t GetU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void Chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    PutU32(file, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    PutU32(file, Crc32(body.data(), body.size()));
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr)
        *error = why;
    return false;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return Fail(error, "cannot create " + path);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f)
        return Fail(error, "cannot write " + path);
    return true;
}

std::string Hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

std::string Describe(uint16_t v) {
    std::ostringstream s;
    s << Hex4(v) << " (" << (v >> 10 & 31) << "," << (v >> 5 & 31) << "," << (v & 31) << " of 31)";
    return s.str();
}

}  // namespace

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
Image ImageOf(const uint16_t* pixels, int width, int height) {
    Image image(std::max(width, 0), std::max(height, 0));
    if (pixels != nullptr)
        std::copy(pixels, pixels + image.pixels.size(), image.pixels.begin());
    return image;
}

Image Crop(const Image& image, int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, image.width), x1 = std::clamp(x1, x0, image.width);
    y0 = std::clamp(y0, 0, image.height), y1 = std::clamp(y1, y0, image.height);
    Image out(x1 - x0, y1 - y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            out.At(x - x0, y - y0) = image.At(x, y);
    }
    return out;
}

void ToRgb8(uint16_t pixel, uint8_t rgb[3]) {
    const int c[3] = {(pixel >> 10) & 31, (pixel >> 5) & 31, pixel & 31};
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<uint8_t>((c[i] << 3) | (c[i] >> 2));
}

uint16_t FromRgb8(const uint8_t rgb[3]) {
    return static_cast<uint16_t>(((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3));
}

// ---------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------
std::vector<uint8_t> EncodePng(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        const uint8_t* row = rgb + static_cast<size_t>(y) * 3 * width;
        raw.insert(raw.end(), row, row + 3 * static_cast<size_t>(width));
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    const std::vector<uint8_t> deflated = Deflate(raw);
    z.insert(z.end(), deflated.begin(), deflated.end());
    PutU32(z, Adler32(raw.data(), raw.size()));

    std::vector<uint8_t> file(kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, static_cast<uint32_t>(width));
    PutU32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, standard filters, no interlace
    Chunk(file, "IHDR", ihdr);
    Chunk(file, "IDAT", z);
    Chunk(file, "IEND", {});
    return file;
}

bool DecodePng(const std::vector<uint8_t>& file, Image* out, std::string* error) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        return Fail(error, "not a PNG file");
    }
    size_t pos = 8;
    uint32_t width = 0, height = 0;
    int colorType = -1;
    std::vector<uint8_t> z;
    bool ended = false;
    while (pos + 12 <= file.size() && !ended) {
        const uint32_t len = GetU32(&file[pos]);
        if (len > file.size() - pos - 12)
            return Fail(error, "truncated PNG chunk");
        const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        const uint8_t* data = &file[pos + 8];
        if (Crc32(&file[pos + 4], len + 4) != GetU32(data + len)) {
            return Fail(error, "bad CRC in PNG chunk " + type);
        }
        if (type == "IHDR") {
            if (len < 13)
                return Fail(error, "short IHDR");
            width = GetU32(data);
            height = GetU32(data + 4);
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
                return Fail(error, "only 8-bit RGB or RGBA PNGs without interlace are read");
            }
            colorType = data[9];
        } else if (type == "IDAT") {
            z.insert(z.end(), data, data + len);
        } else if (type == "IEND") {
            ended = true;
        }
        pos += 12 + len;
    }
    if (colorType < 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
        return Fail(error, "missing or unusable IHDR");
    }
    if (z.size() < 6)
        return Fail(error, "missing image data");
    std::vector<uint8_t> raw;
    Inflater inflater(z.data() + 2, z.size() - 2);
    std::string why;
    if (!inflater.Run(&raw, &why))
        return Fail(error, why);

    const size_t bpp = colorType == 6 ? 4 : 3;
    const size_t stride = bpp * width;
    if (raw.size() < height * (stride + 1))
        return Fail(error, "image data too short");
    std::vector<uint8_t> prior(stride, 0), row(stride);
    Image image(static_cast<int>(width), static_cast<int>(height));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = &raw[y * (stride + 1)];
        const int filter = in[0];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prior[i];
            const int c = i >= bpp ? prior[i - bpp] : 0;
            int v = in[1 + i];
            switch (filter) {
                case 0:
                    break;
                case 1:
                    v += a;
                    break;
                case 2:
                    v += b;
                    break;
                case 3:
                    v += (a + b) / 2;
                    break;
                case 4:
                    v += Paeth(a, b, c);
                    break;
                default:
                    return Fail(error, "unknown PNG row filter");
            }
            row[i] = static_cast<uint8_t>(v);
        }
        for (uint32_t x = 0; x < width; ++x)
            image.At(x, y) = FromRgb8(&row[x * bpp]);
        prior = row;  // the filters of the next row refer to this one
    }
    *out = std::move(image);
    return true;
}

bool WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error) {
    return WriteFile(path, EncodePng(rgb, width, height), error);
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        ToRgb8(image.pixels[i], &rgb[3 * i]);
    return WriteRgbPng(path, rgb.data(), image.width, image.height, error);
}

bool ReadPng(const std::string& path, Image* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return Fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    return DecodePng(bytes, out, error);
}

// ---------------------------------------------------------------------------
// Paths and comparison
// ---------------------------------------------------------------------------
std::string FixturePath(const std::string& relative) {
    return std::string(KESTRELAN_SOURCE_DIR) + "/tests/fixtures/" + relative;
}

std::string OutputPath(const std::string& fileName) {
    const std::string dir = std::string(KESTRELAN_BINARY_DIR) + "/test-output";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir + "/" + fileName;
}

::testing::AssertionResult SameImage(const Image& expected, const Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return ::testing::AssertionFailure()
               << "picture sizes differ: expected " << expected.width << "x" << expected.height
               << ", actual " << actual.width << "x" << actual.height;
    }
    int count = 0, x0 = actual.width, y0 = actual.height, x1 = -1, y1 = -1;
    std::ostringstream first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (expected.At(x, y) == actual.At(x, y))
                continue;
            if (count < 8) {
                first << "\n  (" << x << ", " << y << "): expected " << Describe(expected.At(x, y))
                      << ", actual " << Describe(actual.At(x, y));
            }
            ++count;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << count << " of " << actual.width * actual.height << " pixels differ, within (" << x0
            << ", " << y0 << ")-(" << x1 << ", " << y1 << ")" << first.str();
    if (count > 8)
        failure << "\n  ...";
    if (actual.width <= 100 && actual.height <= 60) {
        failure << "\n  map ('X' differs, '.' equal):";
        for (int y = 0; y < actual.height; ++y) {
            std::string line;
            for (int x = 0; x < actual.width; ++x) {
                line += expected.At(x, y) == actual.At(x, y) ? '.' : 'X';
            }
            failure << "\n  " << line;
        }
    }
    return failure;
}

::testing::AssertionResult MatchesGolden(const std::string& relative, const Image& actual) {
    const std::string path = FixturePath(relative);
    std::string flat = relative;
    std::replace(flat.begin(), flat.end(), '/', '_');
    const char* update = std::getenv("KESTRELAN_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::string error;
        if (!WritePng(path, actual, &error))
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionFailure() << "golden " << path << " rewritten; look at it, "
                                             << "then run again without KESTRELAN_UPDATE_GOLDEN";
    }
    Image expected;
    std::string error;
    if (!ReadPng(path, &expected, &error)) {
        return ::testing::AssertionFailure()
               << "golden " << path << " unreadable: " << error
               << " (KESTRELAN_UPDATE_GOLDEN=1 writes it from the actual picture)";
    }
    ::testing::AssertionResult same = SameImage(expected, actual);
    if (same)
        return same;

    const std::string actualPath = OutputPath(flat + ".actual.png");
    WritePng(actualPath, actual);
    if (expected.width == actual.width && expected.height == actual.height) {
        Image diff = expected;
        for (size_t i = 0; i < diff.pixels.size(); ++i) {
            // Equal pixels dimmed to a quarter, differing ones pure red.
            const uint16_t e = expected.pixels[i];
            diff.pixels[i] = e == actual.pixels[i] ? static_cast<uint16_t>((e >> 2) & 0x1CE7)
                                                   : static_cast<uint16_t>(0x7C00);
        }
        WritePng(OutputPath(flat + ".diff.png"), diff);
    }
    return ::testing::AssertionFailure() << "differs from golden " << path << " (actual written to "
                                         << actualPath << "): " << same.message();
}

}  // namespace testimg
