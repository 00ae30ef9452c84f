/*
 * Converts documents to and from their stored bytes, and values to index keys whose byte order is
 * the value order. encodeDocument writes a version byte, a field count and then pairs of key and
 * value; Reader walks the same layout back and refuses damaged input with a data-loss error.
 * decodeDocumentFields builds just the wanted fields and skips the others. Index keys are a
 * separate format that is compared but not turned back into values here; only path keys have a
 * reverse function.
 */
#include "platform/cloud/engine_core/codec.h"

#include "platform/core/error.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <vector>

namespace lorvane::cloud::engine_core {

namespace {

// These numbers are written into stored documents, so an existing one must keep its meaning. A new
// kind of value needs a new number and a case in putValue, Reader::value and Reader::skip.
enum Tag : quint8 {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInteger = 3,
    TagDouble = 4,
    TagTimestamp = 5,
    TagString = 6,
    TagList = 7,
    TagMap = 8,
};

// First byte of each encoded document; both decoders refuse any other value.
constexpr quint8 kFormatVersion = 2;
// Deeper nesting than this is refused on decode so that bad bytes cannot exhaust the stack.
constexpr int kMaxDepth = 100;

// Writes seven bits per byte, lowest first, with the high bit set on all but the last byte: 300
// becomes 0xac 0x02, and a value below 128 takes one byte.
void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(quint8(v) | 0x80));
        v >>= 7;
    }
    out.append(char(quint8(v)));
}

void put64(QByteArray &out, quint64 v)
{
    char buf[8];
    qToLittleEndian(v, buf);
    out.append(buf, 8);
}

bool hasSurrogate(const QString &s)
{
    const ushort *p = s.utf16();
    const ushort *end = p + s.size();
    for (; p != end; ++p)
        if ((*p & 0xF800) == 0xD800)
            return true;
    return false;
}

// Text is kept as UTF-8, which halves what most records take on disk; text holding
// surrogates is kept as UTF-16 so that even a lone one comes back exactly. The low
// bit of the length says which.
void putString(QByteArray &out, const QString &s)
{
    // Most text (names, ids, dates) is ASCII: copied byte by byte without a
    // temporary conversion.
    const ushort *units = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && units[i] < 0x80)
        ++i;
    if (i == n) {
        // The length is shifted left by one, which leaves the low bit clear for UTF-8: abc is
        // written as 6 and then three bytes. An empty text is the single byte 0.
        putVarint(out, quint64(n) << 1);
        const qsizetype at = out.size();
        out.resize(at + n);
        char *dst = out.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            dst[k] = char(units[k]);
        return;
    }
    if (!hasSurrogate(s)) {
        const QByteArray utf8 = s.toUtf8();
        putVarint(out, quint64(utf8.size()) << 1);
        out.append(utf8);
        return;
    }
    // The length counts UTF-16 units, not bytes: one surrogate pair is 2 units, so the header is 5
    // and four bytes follow.
    putVarint(out, (quint64(s.size()) << 1) | 1);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        out.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    } else {
        for (QChar c : s) {
            char buf[2];
            qToLittleEndian(c.unicode(), buf);
            out.append(buf, 2);
        }
    }
}

void putValue(QByteArray &out, const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null: out.append(char(TagNull)); break;
    case Value::Type::Boolean: out.append(char(v.toBool() ? TagTrue : TagFalse)); break;
    case Value::Type::Integer:
        out.append(char(TagInteger));
        put64(out, quint64(v.toInteger()));
        break;
    case Value::Type::Double: {
        out.append(char(TagDouble));
        const double d = v.toDouble();
        quint64 bits;
        // The bits are stored as they are, so -0.0 and NaN come back unchanged.
        std::memcpy(&bits, &d, 8);
        put64(out, bits);
        break;
    }
    case Value::Type::Timestamp:
        out.append(char(TagTimestamp));
        put64(out, quint64(v.toTimestamp().micros));
        break;
    case Value::Type::String:
        out.append(char(TagString));
        putString(out, v.toString());
        break;
    case Value::Type::List:
        out.append(char(TagList));
        putVarint(out, quint64(v.toList().size()));
        for (const Value &e : v.toList())
            putValue(out, e);
        break;
    case Value::Type::Map: {
        out.append(char(TagMap));
        const ValueMap &m = v.toMap();
        putVarint(out, quint64(m.size()));
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            putString(out, it.key());
            putValue(out, it.value());
        }
        break;
    }
    case Value::Type::Sentinel:
        throw Error(errc::Internal, QStringLiteral("A write marker cannot be stored."));
    }
}

[[noreturn]] void corrupt()
{
    throw Error(QStringLiteral("data-loss"), QStringLiteral("A stored document is damaged."));
}

// The top-level keys of the last document decoded on this thread, by place:
// documents of one collection mostly hold the same fields, so a key found again
// at its place is shared instead of being made anew for every document.
struct KeyMemo {
    static constexpr qsizetype kMaxKeys = 64;
    static constexpr quint64 kMaxKeyBytes = 64;
    struct Entry {
        QByteArray stored;  // the key as stored, its length header included
        QString key;
    };
    std::vector<Entry> entries;
};

// A cursor over one document's bytes: p moves forward and never passes end, because each method
// checks what is left before it reads or skips.
struct Reader {
    const quint8 *p;
    const quint8 *end;
    KeyMemo *memo = nullptr;

    quint8 byte()
    {
        if (p >= end)
            corrupt();
        return *p++;
    }
    quint64 varint()
    {
        quint64 v = 0;
        // At most ten bytes are read, for shifts 0 to 63, and a longer run is refused. For 0xac
        // 0x02 this gives 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = byte();
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        corrupt();
    }
    quint64 u64()
    {
        if (end - p < 8)
            corrupt();
        const quint64 v = qFromLittleEndian<quint64>(p);
        p += 8;
        return v;
    }
    QString string()
    {
        const quint64 header = varint();
        const quint64 n = header >> 1;
        if (!(header & 1)) {
            if (n > quint64(end - p))
                corrupt();
            QString s = QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(n));
            p += n;
            return s;
        }
        if (n > quint64(end - p) / 2)
            corrupt();
        QString s(qsizetype(n), Qt::Uninitialized);
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            std::memcpy(s.data(), p, n * 2);
        } else {
            for (quint64 i = 0; i < n; ++i)
                s[qsizetype(i)] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
        }
        p += n * 2;
        return s;
    }
    Value value(int depth)
    {
        if (depth > kMaxDepth)
            corrupt();
        switch (byte()) {
        case TagNull: return Value();
        case TagFalse: return Value(false);
        case TagTrue: return Value(true);
        case TagInteger: return Value(qint64(u64()));
        case TagDouble: {
            const quint64 bits = u64();
            double d;
            std::memcpy(&d, &bits, 8);
            return Value(d);
        }
        case TagTimestamp: return Value(Timestamp{qint64(u64())});
        case TagString: return Value(string());
        case TagList: {
            const quint64 n = varint();
            // Every element takes at least one byte.
            if (n > quint64(end - p))
                corrupt();
            ValueList list;
            // n is bounded by the bytes left, so a damaged count cannot ask for a huge
            // reservation.
            list.reserve(qsizetype(n));
            for (quint64 i = 0; i < n; ++i)
                list.append(value(depth + 1));
            return Value(std::move(list));
        }
        case TagMap: return Value(map(depth + 1));
        default: corrupt();
        }
    }
    void skipString()
    {
        const quint64 header = varint();
        const quint64 n = header >> 1;
        const quint64 bytes = (header & 1) ? n * 2 : n;
        if ((header & 1) && n > quint64(end - p) / 2)
            corrupt();
        if (bytes > quint64(end - p))
            corrupt();
        p += bytes;
    }
    // Moves past one value without building it. Its sizes and depth steps must match value(), or
    // the reader would lose its place before the next field. Key order and text contents are not
    // checked here.
    void skip(int depth)
    {
        if (depth > kMaxDepth)
            corrupt();
        switch (byte()) {
        case TagNull:
        case TagFalse:
        case TagTrue: return;
        case TagInteger:
        case TagDouble:
        case TagTimestamp:
            if (end - p < 8)
                corrupt();
            p += 8;
            return;
        case TagString: skipString(); return;
        case TagList: {
            const quint64 n = varint();
            if (n > quint64(end - p))
                corrupt();
            for (quint64 i = 0; i < n; ++i)
                skip(depth + 1);
            return;
        }
        case TagMap: {
            const quint64 n = varint();
            if (n > quint64(end - p) / 2)
                corrupt();
            for (quint64 i = 0; i < n; ++i) {
                skipString();
                skip(depth + 1);
            }
            return;
        }
        default: corrupt();
        }
    }
    // The index in `wanted` of the key at the reader, or -1; moves past the key.
    qsizetype wantedKey(const QStringList &wanted, const QList<QByteArray> &wantedUtf8)
    {
        // Compares the stored UTF-8 bytes directly, so an unwanted key makes no QString. A UTF-16
        // key is read again from its start as text, because its bytes cannot be compared with the
        // UTF-8 forms.
        const quint8 *start = p;
        const quint64 header = varint();
        const quint64 n = header >> 1;
        if (!(header & 1)) {
            if (n > quint64(end - p))
                corrupt();
            for (qsizetype i = 0; i < wantedUtf8.size(); ++i) {
                const QByteArray &w = wantedUtf8[i];
                if (quint64(w.size()) == n && std::memcmp(w.constData(), p, n) == 0) {
                    p += n;
                    return i;
                }
            }
            p += n;
            return -1;
        }
        p = start;
        return wanted.indexOf(string());
    }
    // A top-level key, shared with the key at the same place in the last
    // document when it is the same, byte for byte.
    QString key(quint64 place)
    {
        if (!memo || place >= quint64(KeyMemo::kMaxKeys))
            return string();
        const quint8 *start = p;
        const quint64 header = varint();
        const quint64 units = header >> 1;
        const quint64 bytes = (header & 1) ? units * 2 : units;
        const quint64 left = quint64(end - p);
        p = start;
        if (bytes > KeyMemo::kMaxKeyBytes || bytes > left || ((header & 1) && units > left / 2))
            return string();
        // Length of the header plus the text: for the key name, the header is one byte (8) and the
        // text four, so total is 5.
        const qsizetype total = qsizetype(quint64(end - start) - left + bytes);
        std::vector<KeyMemo::Entry> &entries = memo->entries;
        if (place < entries.size()) {
            const KeyMemo::Entry &e = entries[size_t(place)];
            if (e.stored.size() == total && std::memcmp(e.stored.constData(), start, size_t(total)) == 0) {
                p = start + total;
                return e.key;
            }
        }
        QString k = string();
        // The list may grow only at its end. When a long key bypassed the memo at place 2 and only
        // 2 entries exist, the keys after it are not kept either.
        if (place <= entries.size()) {
            KeyMemo::Entry entry{QByteArray(reinterpret_cast<const char *>(start), total), k};
            if (place == entries.size())
                entries.push_back(std::move(entry));
            else
                entries[size_t(place)] = std::move(entry);
        }
        return k;
    }

    ValueMap map(int depth)
    {
        const quint64 n = varint();
        // Every entry takes at least two bytes.
        if (n > quint64(end - p) / 2)
            corrupt();
        ValueMap m;
        QString previous;
        for (quint64 i = 0; i < n; ++i) {
            // Only the document's own keys use the memo; nested maps would overwrite its places
            // with other keys.
            QString key = depth == 0 ? this->key(i) : string();
            // Keys are written in order; anything else is not ours.
            if (i > 0 && !(previous < key))
                corrupt();
            Value v = value(depth);
            // Keys rise strictly, so each one belongs at the end, and the hint spares a search.
            m.insert(m.cend(), key, std::move(v));
            previous = std::move(key);
        }
        return m;
    }
};

void putBigEndian64(QByteArray &out, quint64 v)
{
    char buf[8];
    qToBigEndian(v, buf);
    out.append(buf, 8);
}

// Type bytes leave room below them for the end-of-list/map marker (0x00) and the
// map entry marker (0x01).
enum KeyType : quint8 {
    KeyNull = 0x10,
    KeyBoolean = 0x20,
    KeyNumber = 0x30,
    KeyTimestamp = 0x40,
    KeyString = 0x50,
    KeyList = 0x60,
    KeyMap = 0x70,
    KeySentinel = 0x80,
};

void appendKeyString(QByteArray &out, const QString &s)
{
    // Units go high byte first so that bytes compare as the units do. A zero unit gets 0xff after
    // it to differ from the end mark: a is 00 61 00 00 00, and a followed by a zero unit is 00 61
    // 00 00 ff 00 00 00, which sorts later.
    for (QChar c : s) {
        const char16_t u = c.unicode();
        out.append(char(u >> 8));
        out.append(char(u & 0xff));
        if (u == 0)
            out.append(char(0xff));
    }
    // Three zero bytes end the text: lower than any code unit, including an escaped 0x0000.
    out.append(3, char(0));
}

// Writes a key for which comparing bytes gives the order of the values, with the type byte
// deciding first. Each form has a fixed length or marks its own end, so no key is the beginning of
// a different one; appendIndexKey relies on that to join several keys and to invert one.
void appendKeyAscending(QByteArray &out, const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null: out.append(char(KeyNull)); break;
    case Value::Type::Boolean:
        out.append(char(KeyBoolean));
        out.append(char(v.toBool() ? 1 : 0));
        break;
    case Value::Type::Integer:
    case Value::Type::Double: {
        out.append(char(KeyNumber));
        // A number is its nearest double, order-preserving, then the distance of
        // an integer from that double, so that large integers keep their exact order
        // and an integer and a double of equal value give equal keys.
        double d;
        qint64 residual = 0;
        if (v.isInteger()) {
            const qint64 i = v.toInteger();
            d = double(i);
            // The 128-bit difference is needed because d can be 2^63, which a qint64 cannot hold.
            // For 2^53 + 1, d is 2^53 and the residual is 1, so the key sorts just after that of
            // 2^53.
            residual = qint64(__int128(i) - __int128(d));
        } else {
            d = v.toDouble();
        }
        quint64 bits;
        if (std::isnan(d)) {
            bits = 0;  // before every other number
        } else {
            if (d == 0)
                d = 0.0;  // -0.0 and 0.0 are one value
            std::memcpy(&bits, &d, 8);
            // Negative doubles have all bits inverted and the others get the top bit set, so
            // unsigned order is numeric order: the key of -2.0 starts with 0x3fff, that of -1.0
            // with 0x400f and that of 1.0 with 0xbff0.
            bits = (bits & (quint64(1) << 63)) ? ~bits : (bits | (quint64(1) << 63));
        }
        putBigEndian64(out, bits);
        // Flipping the sign bit puts negative residuals before positive ones: -1 starts with 0x7f
        // and 0 with 0x80.
        putBigEndian64(out, quint64(residual) ^ (quint64(1) << 63));
        break;
    }
    case Value::Type::Timestamp:
        out.append(char(KeyTimestamp));
        putBigEndian64(out, quint64(v.toTimestamp().micros) ^ (quint64(1) << 63));
        break;
    case Value::Type::String:
        out.append(char(KeyString));
        appendKeyString(out, v.toString());
        break;
    case Value::Type::List:
        out.append(char(KeyList));
        for (const Value &e : v.toList())
            appendKeyAscending(out, e);
        // The end mark is below every type byte, so a list sorts before a longer one that starts
        // with the same elements.
        out.append(char(0));
        break;
    case Value::Type::Map: {
        out.append(char(KeyMap));
        const ValueMap &m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            out.append(char(1));
            appendKeyString(out, it.key());
            appendKeyAscending(out, it.value());
        }
        out.append(char(0));
        break;
    }
    case Value::Type::Sentinel:
        out.append(char(KeySentinel));
        break;
    }
}

}  // namespace

QByteArray encodeDocument(const ValueMap &data)
{
    QByteArray out;
    out.reserve(256);
    out.append(char(kFormatVersion));
    // The layout from here on is that of a map without its tag, which is why decodeDocument can
    // read it with map(0).
    putVarint(out, quint64(data.size()));
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        putString(out, it.key());
        putValue(out, it.value());
    }
    return out;
}

ValueMap decodeDocument(const char *data, qsizetype size)
{
    // One memo per thread lets decoding run on several threads without a lock.
    thread_local KeyMemo memo;
    // A size of zero or less gives an empty range, so reading the version byte refuses it.
    Reader r{reinterpret_cast<const quint8 *>(data), reinterpret_cast<const quint8 *>(data) + (size > 0 ? size : 0),
             &memo};
    if (r.byte() != kFormatVersion)
        corrupt();
    ValueMap m = r.map(0);
    if (r.p != r.end)
        corrupt();
    return m;
}

ValueMap decodeDocumentFields(const char *data, qsizetype size, const QStringList &keys)
{
    Reader r{reinterpret_cast<const quint8 *>(data), reinterpret_cast<const quint8 *>(data) + (size > 0 ? size : 0)};
    if (r.byte() != kFormatVersion)
        corrupt();
    QList<QByteArray> utf8;
    utf8.reserve(keys.size());
    // Keys holding surrogates are stored as UTF-16 and compared as text; 0xff is
    // never part of stored UTF-8, so their byte form matches nothing.
    for (const QString &k : keys)
        utf8.append(hasSurrogate(k) ? QByteArray(1, char(0xff)) : k.toUtf8());
    const quint64 n = r.varint();
    if (n > quint64(r.end - r.p) / 2)
        corrupt();
    ValueMap m;
    for (quint64 i = 0; i < n; ++i) {
        const qsizetype at = r.wantedKey(keys, utf8);
        if (at < 0) {
            r.skip(0);
            continue;
        }
        m.insert(keys[at], r.value(0));
    }
    if (r.p != r.end)
        corrupt();
    return m;
}

void appendIndexKey(QByteArray &out, const Value &value, Direction direction)
{
    if (direction == Direction::Ascending) {
        appendKeyAscending(out, value);
        return;
    }
    // Only the bytes added here are inverted, so fields already in out keep their own direction. A
    // number's type byte 0x30 becomes 0xcf.
    const qsizetype start = out.size();
    appendKeyAscending(out, value);
    char *p = out.data();
    for (qsizetype i = start; i < out.size(); ++i)
        p[i] = char(~quint8(p[i]));
}

char indexTypeByte(const Value &value)
{
    QByteArray b;
    appendKeyAscending(b, value);
    return b.at(0);
}

QByteArray prefixSuccessor(QByteArray prefix)
{
    // Finds the lowest byte string above every string that starts with prefix. Trailing 0xff bytes
    // cannot be raised and are dropped: 30 ff gives 31. An empty result means there is no such
    // string.
    while (!prefix.isEmpty()) {
        const quint8 last = quint8(prefix.back());
        if (last != 0xff) {
            prefix.back() = char(last + 1);
            return prefix;
        }
        prefix.chop(1);
    }
    return {};
}

QByteArray pathSortKey(const QString &path)
{
    // Two bytes per unit, high byte first, make a bytewise comparison of these keys give the same
    // order as comparing the path texts by code unit.
    QByteArray out(path.size() * 2, Qt::Uninitialized);
    char *p = out.data();
    for (qsizetype i = 0; i < path.size(); ++i)
        qToBigEndian(path[i].unicode(), p + 2 * i);
    return out;
}

QString pathFromSortKey(const char *data, qsizetype size)
{
    const qsizetype n = size / 2;
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = QChar(qFromBigEndian<quint16>(data + 2 * i));
    return s;
}

}  // namespace lorvane::cloud::engine_core
