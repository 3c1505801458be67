#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/install/hardware_id.h"
#include "installer/install/model_table.h"
#include "platform/host/core/machine.h"
#include "platform/host/devices/inf.h"
#include "tests/support/fresh_machine.h"

namespace {

WORD Checksum(const char* text) { return HardwareIdChecksum(reinterpret_cast<const BYTE*>(text), std::strlen(text)); }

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
        {u"POS TR-A1T", 0},   {u"POSTR-A1T", 0}, {u"POS TR-A5+", 5},  {u"POS TR-A5", 4},
        {u"POS TR-A1UN", 10}, {u"POS R3zB", 13}, {u"pos tr-a1t", -1}, {u"POS  TR-A1T", -1},
        {u"POS TR-A1T ", -1}, {u"POS TR-A", -1}, {u"", -1},           {u"POS SD-MC3", -1},
    };
    for (const auto& c : cases) {
        const SupportedModel* row = FindSupportedModel(c.description);
        int index = row ? int(row - kSupportedModels) : -1;
        EXPECT_EQ(index, c.row) << std::string(c.description,
                                               c.description + std::char_traits<char16_t>::length(c.description));
    }
}

std::u16string ModelName(const SupportedModel* row) {
    WCHAR name[260];
    FormatModelName(row, name, 260);
    return name;
}

// The INF is read as the simulated SetupAPI reads it, on a machine of its
// own.
// The INF reader is the simulated machine's, which wants a machine.
using ModelTable = qeltest::FreshMachine;

// The package's INF lists the models whose driver it carries; the printer
// driver the installer registers for a row is the INF model of that name.
// So every models section the INF's manufacturer line names lists the
// table's names in the table's order, and each of them finds its own row
// (no earlier row takes a later one's description).
TEST_F(ModelTable, AgreesWithTheModelLinesOfTheInf) {
    std::ifstream file(QEL_TEST_INF, std::ios::binary);
    ASSERT_TRUE(file) << QEL_TEST_INF;
    std::stringstream bytes;
    bytes << file.rdbuf();
    sim::inf::InfFile inf = sim::inf::InfFile::Parse(bytes.str());

    std::vector<std::u16string> table;
    for (const SupportedModel* row = kSupportedModels; row->Model; ++row) table.push_back(ModelName(row));
    ASSERT_FALSE(table.empty());

    const std::vector<sim::inf::Line>* manufacturers = inf.Section(u"Manufacturer");
    ASSERT_TRUE(manufacturers && manufacturers->size() == 1u);
    const std::vector<std::u16string>& fields = manufacturers->front().fields;
    ASSERT_FALSE(fields.empty());
    std::vector<std::u16string> sections = {fields[0]};
    for (size_t i = 1; i < fields.size(); ++i) sections.push_back(fields[0] + u"." + fields[i]);
    int listed = 0;
    for (const std::u16string& section : sections) {
        const std::vector<sim::inf::Line>* lines = inf.Section(section);
        if (!lines) continue;  // a decoration that no models section serves
        ++listed;
        std::vector<std::u16string> models;
        for (const auto& line : *lines) models.push_back(line.key);
        EXPECT_EQ(models, table) << sim::Utf8(section);
    }
    EXPECT_GE(listed, 1);

    for (size_t i = 0; i < table.size(); ++i) {
        const SupportedModel* row = FindSupportedModel(table[i].c_str());
        EXPECT_EQ(row, &kSupportedModels[i]) << sim::Utf8(table[i]);
    }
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
