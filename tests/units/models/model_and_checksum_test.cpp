#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/install/hardware_id.h"
#include "installer/install/model_table.h"

namespace {

WORD Checksum(const char* text) {
    return HardwareIdChecksum(reinterpret_cast<const BYTE*>(text), std::strlen(text));
}

TEST(HardwareIdChecksum, WorkedValues) {
    EXPECT_EQ(Checksum("123456789"), 0x593C);  // CRC-16/ARC would give 0xBB3D
    EXPECT_EQ(Checksum("abc"), 0x9738);
    EXPECT_EQ(Checksum("ABC"), 0x4721);
    EXPECT_EQ(Checksum(""), 0x0000);
}

TEST(HardwareIdChecksum, TheLastHighTableEntryIs0x4600) {
    // A single byte 0xF0 meets index 15 of the high table in the first step.
    const BYTE high = 0xF0;
    EXPECT_EQ(HardwareIdChecksum(&high, 1), 0x4600);
    const BYTE low = 0x0F;
    EXPECT_EQ(HardwareIdChecksum(&low, 1), 0x0440);
}

struct LookupCase {
    const char16_t* description;
    int row;  // -1: no row
};

TEST(FindSupportedModel, WholeStringCaseSensitiveMatches) {
    const LookupCase cases[] = {
        {u"POS TR-A1T", 0}, {u"POSTR-A1T", 0}, {u"POS TR-A5+", 5}, {u"POS TR-A5", 4},
        {u"POS TR-A1UN", 10}, {u"POS R3zB", 13}, {u"pos tr-a1t", -1}, {u"POS  TR-A1T", -1},
        {u"POS TR-A1T ", -1}, {u"POS TR-A", -1}, {u"", -1}, {u"POS SD-MC3", -1},
    };
    for (const auto& c : cases) {
        const SupportedModel* row = FindSupportedModel(c.description);
        int index = row ? int(row - kSupportedModels) : -1;
        EXPECT_EQ(index, c.row) << std::string(c.description, c.description + std::char_traits<char16_t>::length(c.description));
    }
}

TEST(FindSupportedModel, TheTableHoldsTheFourteenModelsInOrder) {
    const char16_t* const models[] = {u"TR-A1T", u"TR-A2",  u"TR-A3",   u"HV-3", u"TR-A5", u"TR-A5+", u"LN-R3",
                                      u"SD-m02", u"SD-m03", u"SD-mC3", u"TR-A1UN", u"HW-2", u"HM-3",  u"R3zB"};
    int row = 0;
    for (const char16_t* model : models) {
        const SupportedModel& entry = kSupportedModels[row++];
        ASSERT_TRUE(entry.Model) << row;
        EXPECT_EQ(std::u16string(entry.Manufacturer), u"POS") << row;
        EXPECT_EQ(std::u16string(entry.Model), model) << row;
        EXPECT_EQ(entry.Attributes[0], 0x02) << row;
        EXPECT_EQ(entry.Attributes[1], 0xAD) << row;
        EXPECT_EQ(entry.Attributes[2], 0x04) << row;
    }
    EXPECT_EQ(kSupportedModels[row].Model, nullptr);
}

TEST(FindSupportedModel, NamesAndFlagOfEveryRow) {
    int rows = 0;
    for (const SupportedModel* row = kSupportedModels; row->Model; ++row, ++rows) {
        WCHAR name[260];
        FormatModelName(row, name, 260);
        EXPECT_EQ(std::u16string(name), std::u16string(u"POS ") + row->Model);
        EXPECT_FALSE(ModelNeedsMonitor(row));
    }
    EXPECT_EQ(rows, 14);
    const SupportedModel flagged = {u"POS", u"LM-1", {0x02, 0xAD, 0x14}};
    EXPECT_TRUE(ModelNeedsMonitor(&flagged));
}

}  // namespace
