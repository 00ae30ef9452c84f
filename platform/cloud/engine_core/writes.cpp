/*
 * Checks the data of a write and computes, in memory alone, the document the write leaves behind.
 * validateWriteData walks the data and throws on what may not be stored; applyWrite then builds
 * the new document from the old one, resolving markers through transform when a stored value
 * counts and through resolveFresh when none does. applyWrite validates nothing itself and relies
 * on the shapes validateWriteData lets through, so validation has to come first. No state is kept
 * between calls: the same input and commit time give the same document, which lets judgedWrite
 * apply an operation once as a trial and again for its result.
 */
#include "platform/cloud/engine_core/writes.h"

#include "platform/core/error.h"

namespace lorvane::cloud::engine_core {

namespace {

constexpr int kMaxWriteDepth = 64;

[[noreturn]] void invalid(const QString &message)
{
    throw Error(errc::InvalidArgument, message);
}

// Both engines refuse what PostgreSQL could not store, before anything of
// the document reaches the database (or its error message, the log).
void checkFieldName(const QString &name)
{
    if (name.isEmpty())
        invalid(QStringLiteral("A field name may not be empty."));
    if (name.contains(QChar(u'\0')))
        invalid(QStringLiteral("A field name may not contain a NUL character."));
}

// Checks a value at a place where no marker may stand: inside a list, or among a marker's
// operands. Maps found there stay under the same rule at any depth, since a list is later stored
// as it is and a marker in it would never be resolved.
void validatePlain(const Value &v, int depth)
{
    // Top-level fields count as depth 1, so in {"a": {"b": 1}} the number is at depth 2. A value
    // at depth 64 passes and one at 65 is refused, which also bounds the recursion.
    if (depth > kMaxWriteDepth)
        invalid(QStringLiteral("The data is nested too deeply."));
    if (v.isSentinel())
        invalid(QStringLiteral("A write marker may only be a field value, not inside a list."));
    if (v.isList()) {
        for (const Value &e : v.toList())
            validatePlain(e, depth + 1);
    } else if (v.isMap()) {
        const ValueMap &m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            checkFieldName(it.key());
            validatePlain(it.value(), depth + 1);
        }
    }
}

// Checks a value that belongs to a field, where a marker is allowed. Maps recurse here, because
// their entries are fields too; lists and marker operands go to validatePlain.
void validateField(const Value &v, int depth)
{
    if (depth > kMaxWriteDepth)
        invalid(QStringLiteral("The data is nested too deeply."));
    if (v.isSentinel()) {
        switch (v.sentinelKind()) {
        case SentinelKind::Increment:
            // transform reads operand 0 without looking at the count, so exactly one number is
            // required here.
            if (v.sentinelOperands().size() != 1 || !v.sentinelOperands().first().isNumber())
                invalid(QStringLiteral("An increment needs an integer or a double."));
            break;
        case SentinelKind::ArrayUnion:
        case SentinelKind::ArrayRemove:
            for (const Value &e : v.sentinelOperands())
                validatePlain(e, depth + 1);
            break;
        default:
            break;
        }
        return;
    }
    if (v.isList()) {
        for (const Value &e : v.toList())
            validatePlain(e, depth + 1);
    } else if (v.isMap()) {
        const ValueMap &m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            checkFieldName(it.key());
            validateField(it.value(), depth + 1);
        }
    }
}

// Adds without wrapping round. A sum overflows only when both operands have the same sign, so the
// sign of b tells which end to stop at: the largest qint64 plus 1 stays the largest.
Value saturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        return Value(b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min());
    return Value(r);
}

// A marker applied to the value stored before it (null pointer: nothing stored).
// Returns false when the field is to be removed.
bool transform(const Value &marker, const Value *stored, qint64 commitTime, Value &out)
{
    switch (marker.sentinelKind()) {
    case SentinelKind::ServerTimestamp:
        out = Value(Timestamp{commitTime});
        return true;
    case SentinelKind::Delete:
        return false;
    case SentinelKind::ArrayUnion: {
        // Something stored that is not a list counts as an empty one and is replaced. Because the
        // growing list is searched, repeats among the operands are dropped too: [1, 2] with
        // operands 2, 3, 3 becomes [1, 2, 3].
        ValueList list = stored && stored->isList() ? stored->toList() : ValueList{};
        for (const Value &e : marker.sentinelOperands())
            if (!list.contains(e))
                list.append(e);
        out = Value(std::move(list));
        return true;
    }
    case SentinelKind::ArrayRemove: {
        ValueList list = stored && stored->isList() ? stored->toList() : ValueList{};
        const ValueList &remove = marker.sentinelOperands();
        // Every equal element goes, not just the first: [1, 2, 1] without 1 is [2]. With nothing
        // stored the field still becomes an empty list.
        list.removeIf([&](const Value &e) { return remove.contains(e); });
        out = Value(std::move(list));
        return true;
    }
    case SentinelKind::Increment: {
        const Value &by = marker.sentinelOperands().value(0);
        // A missing or non-numeric value is replaced by the operand. Two integers stay an integer
        // (5 and 2 give 7); one double makes the sum a double (5 and 0.5 give 5.5).
        if (!stored || !stored->isNumber())
            out = by;
        else if (stored->isInteger() && by.isInteger())
            out = saturatingAdd(stored->toInteger(), by.toInteger());
        else
            out = Value(stored->toDouble() + by.toDouble());
        return true;
    }
    }
    return false;
}

// A value written over nothing: markers resolve as on a missing field.
// Returns false when the field is to be left out.
bool resolveFresh(const Value &v, qint64 commitTime, Value &out)
{
    if (v.isSentinel())
        return transform(v, nullptr, commitTime, out);
    if (v.isMap()) {
        ValueMap resolved;
        const ValueMap &m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            Value r;
            // A nested field whose marker is a delete is left out, but the map around it stays, if
            // need be empty.
            if (resolveFresh(it.value(), commitTime, r))
                resolved.insert(resolved.cend(), it.key(), std::move(r));
        }
        out = Value(std::move(resolved));
        return true;
    }
    out = v;
    return true;
}

// Lists are not searched, as validation refuses markers inside them.
bool hasSentinel(const ValueMap &m)
{
    for (const Value &v : m)
        if (v.isSentinel() || (v.isMap() && hasSentinel(v.toMap())))
            return true;
    return false;
}

// Tells whether merging this map into nothing would write nothing. An empty nested map counts as a
// write, because a merge stores it: {"a": {}} gives false, {"a": {"b": delete}} gives true.
bool onlyDeletes(const ValueMap &m)
{
    for (const Value &v : m) {
        if (v.isSentinel() && v.sentinelKind() == SentinelKind::Delete)
            continue;
        if (v.isMap() && !v.toMap().isEmpty() && onlyDeletes(v.toMap()))
            continue;
        return false;
    }
    return true;
}

void mergeInto(ValueMap &target, const ValueMap &incoming, qint64 commitTime)
{
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        const Value &v = it.value();
        auto stored = target.find(it.key());
        // Points into target, so it holds only until the next insert or erase; the new value is
        // therefore worked out in full before target changes.
        const Value *storedValue = stored == target.end() ? nullptr : &stored.value();
        if (v.isSentinel()) {
            Value r;
            if (transform(v, storedValue, commitTime, r))
                target.insert(it.key(), std::move(r));
            else if (storedValue)
                target.erase(stored);
        } else if (v.isMap() && !v.toMap().isEmpty()) {
            // The stored map is merged as a copy and put back: {"x": 1, "y": 2} given {"x":
            // delete, "z": 3} becomes {"y": 2, "z": 3}.
            if (storedValue && storedValue->isMap()) {
                ValueMap nested = storedValue->toMap();
                mergeInto(nested, v.toMap(), commitTime);
                stored.value() = Value(std::move(nested));
            } else if (!onlyDeletes(v.toMap())) {
                // Starting from an empty map makes the nested markers resolve as on missing
                // fields, so an increment by 3 gives 3.
                ValueMap nested;
                mergeInto(nested, v.toMap(), commitTime);
                target.insert(it.key(), Value(std::move(nested)));
            }
        } else {
            Value r;
            // The result can be ignored: only a delete marker makes resolveFresh return false, and
            // markers were handled above.
            resolveFresh(v, commitTime, r);
            target.insert(it.key(), std::move(r));
        }
    }
}

}  // namespace

void validateWriteData(const ValueMap &data, WriteKind kind)
{
    if (kind == WriteKind::Delete)
        return;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        checkFieldName(it.key());
        validateField(it.value(), 1);
    }
}

std::optional<ValueMap> applyWrite(WriteKind kind, const std::optional<ValueMap> &existing,
                                   const ValueMap &data, qint64 commitTime)
{
    switch (kind) {
    case WriteKind::Delete:
        return std::nullopt;
    case WriteKind::Set: {
        if (!hasSentinel(data))
            return data;  // shared, not copied
        Value resolved;
        resolveFresh(Value(data), commitTime, resolved);
        return resolved.toMap();
    }
    case WriteKind::Merge: {
        // A merge into a missing document starts from an empty one, and so creates it.
        ValueMap out = existing.value_or(ValueMap{});
        mergeInto(out, data, commitTime);
        return out;
    }
    case WriteKind::Update: {
        if (!existing)
            throw Error(errc::NotFound, QStringLiteral("There is no document to update."));
        ValueMap out = *existing;
        // Keys are taken literally and only at the top level. With {"a": {"x": 1, "y": 2}} stored,
        // updating "a" to {"x": increment 1} leaves {"x": 1}: y is gone and the old x is not added
        // to.
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            const Value &v = it.value();
            auto stored = out.find(it.key());
            const Value *storedValue = stored == out.end() ? nullptr : &stored.value();
            Value r;
            if (v.isSentinel() ? transform(v, storedValue, commitTime, r) : resolveFresh(v, commitTime, r))
                out.insert(it.key(), std::move(r));
            else if (storedValue)
                out.erase(stored);
        }
        return out;
    }
    }
    return std::nullopt;
}

}  // namespace lorvane::cloud::engine_core
