/*
 * Pins the exact text that the name and phone helpers return for typed input. Each test walks a
 * table of input and expected output, and a failing row does not stop the rows after it. Blanks,
 * empty strings and repeated prefixes sit beside the ordinary cases.
 */
#include "lib/utils/names.h"
#include "lib/utils/phone.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(Names, StripTitle)
{
    // A name made of titles alone is kept whole and only trimmed, so a person is not left
    // nameless.
    const struct {
        const char *name;
        const char *stripped;
    } cases[] = {
        {"Dr. Kwame Mensah", "Kwame Mensah"},
        {"  Mrs.   Ama   Serwaa ", "Ama Serwaa"},
        {"Rev. Dr. Prof, Kofi Annan", "Kofi Annan"},
        {"ALHAJI Musah", "Musah"},
        {"Kofi Nana Mensah", "Kofi Nana Mensah"},  // only leading titles go
        {"Nana", "Nana"},
        {"  Mr. Dr. ", "Mr. Dr."},
        {"Maj.Gen Osei", "Maj.Gen Osei"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stripTitle(c.name), c.stripped) << c.name;
}

TEST(Names, FmtName)
{
    // The dash depends on first and last both being empty; an other name alone does not prevent
    // it.
    const struct {
        const char *first, *last, *other;
        const char *shown;
    } cases[] = {
        {"Ama", "Mensah", "", "MENSAH, Ama"},
        {"Ama", "Mensah", "Serwaa", "MENSAH, Ama Serwaa"},
        {"", "Mensah", "Serwaa", "MENSAH, Serwaa"},
        {"", "Mensah", "", "MENSAH"},
        {"Ama", "", "", ", Ama"},
        {"", "", "Serwaa", "\u2014"},
        {"", "", "", "\u2014"},
        {" ", "", "", ",  "},  // blanks are not trimmed
    };
    for (const auto &c : cases)
        EXPECT_EQ(fmtName(c.first, c.last, c.other), QString::fromUtf8(c.shown)) << c.first << "|" << c.last;
    EXPECT_EQ(fmtName("Kofi", "Boateng"), "BOATENG, Kofi");
}

TEST(Phone, NormalizeGhanaPhone)
{
    // A leading 0 gives way to +233, so 0241234567 becomes +233241234567, while a number typed
    // with + keeps its own country code.
    const struct {
        const char *typed;
        const char *normalized;
    } cases[] = {
        {"0241234567", "+233241234567"},
        {" 024 123 4567 ", "+233241234567"},
        {"(024)-123-4567", "+233241234567"},
        {"241234567", "+233241234567"},
        {"233241234567", "+233241234567"},
        {"+233 24 123 4567", "+233241234567"},
        {"+44 20 7946 0958", "+442079460958"},
        // "00" is the international call prefix.
        {"00233241234567", "+233241234567"},
        {"00 44 20 7946 0958", "+442079460958"},
        {"", "+233"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeGhanaPhone(c.typed), c.normalized) << c.typed;
}

}  // namespace
}  // namespace lorvane
