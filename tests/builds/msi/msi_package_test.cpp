// The MSI read back with msitools as Windows Installer reads its tables:
// the product's properties, the custom actions' types and places in the
// execute sequence, and the files against the payload tree setup carries;
// and built again, to the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fresh_machine.h"
#include "tests/support/raw_zip.h"

namespace {

using Row = std::map<std::string, std::string>;

const char kMsi[] = QEL_TEST_MSI;

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// What a command printed; a failure when it did not end with 0.
std::string Output(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, read);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

// A table as "msiinfo export" writes it: the column names, their types,
// the table's name and keys, then one line a row, fields between tabs.
std::vector<Row> Table(const std::string& msi, const std::string& table) {
    std::vector<std::string> lines = Split(Output("msiinfo export " + Quoted(msi) + " " + table), '\n');
    std::vector<Row> rows;
    if (lines.size() < 3) {
        ADD_FAILURE() << "no table " << table;
        return rows;
    }
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    std::vector<std::string> columns = Split(lines[0], '\t');
    for (size_t i = 3; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::vector<std::string> fields = Split(lines[i], '\t');
        Row row;
        for (size_t c = 0; c < columns.size(); ++c) row[columns[c]] = c < fields.size() ? fields[c] : "";
        rows.push_back(row);
    }
    return rows;
}

std::map<std::string, std::string> Column(const std::vector<Row>& rows, const std::string& key,
                                          const std::string& value) {
    std::map<std::string, std::string> pairs;
    for (const Row& row : rows) pairs[row.at(key)] = row.at(value);
    return pairs;
}

std::map<std::string, std::string> Properties(const std::string& msi) {
    return Column(Table(msi, "Property"), "Property", "Value");
}

std::map<std::string, std::string> Summary(const std::string& msi) {
    std::map<std::string, std::string> summary;
    for (const std::string& line : Split(Output("msiinfo suminfo " + Quoted(msi)), '\n')) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos) summary[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return summary;
}

bool IsGuid(const std::string& text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : !isxdigit((unsigned char)text[i]) || islower((unsigned char)text[i])) return false;
    }
    return true;
}

// The MSI of a version, built by the build's own command into a folder.
std::string BuildMsi(const std::filesystem::path& folder, const std::string& version, const char* sourceDateEpoch) {
    std::string command =
        sourceDateEpoch ? std::string("SOURCE_DATE_EPOCH=") + sourceDateEpoch + " " : "env -u SOURCE_DATE_EPOCH ";
    for (const std::string& part : Split(QEL_TEST_MSI_COMMAND, '|')) command += Quoted(part) + " ";
    std::string msi = (folder / "pos-printer-driver.msi").string();
    command += "--output " + Quoted(msi) + " --version " + version + " --work " + Quoted((folder / "work").string());
    for (const std::string& entry : Split(QEL_TEST_MSI_ENTRIES, '|')) command += " " + Quoted(entry);
    Output(command);
    return msi;
}

class MsiPackage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QEL_TEST_MSI_BUILT) GTEST_SKIP() << "the build made no MSI (wixl, msitools or python3-olefile missing)";
    }
};

TEST_F(MsiPackage, ItsPropertiesNameTheProductAndTheAppsEntrysBehaviour) {
    auto properties = Properties(kMsi);
    const std::map<std::string, std::string> expected = {
        {"ProductName", "POS Printer Driver for Windows"},
        // The Publisher of setup's entry among installed apps.
        {"Manufacturer", "POS"},
        // Windows Installer's major version ends at 255: 2024.8.29.1 counts
        // its year from 2000.
        {"ProductVersion", "24.8.29.1"},
        {"UpgradeCode", "{8C4E2B61-5F0A-4D3B-9E27-3A6D1C5B7F42}"},
        {"ALLUSERS", "1"},
        {"ARPNOMODIFY", "1"},
        {"ARPNOREPAIR", "1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(properties[name], value) << name;
    EXPECT_TRUE(IsGuid(properties["ProductCode"])) << properties["ProductCode"];
}

TEST_F(MsiPackage, ItIsOneX86PackageForEveryProcessor) {
    auto summary = Summary(kMsi);
    EXPECT_EQ(summary["Template"], "Intel;1033");
    EXPECT_TRUE(IsGuid(summary["Revision number (UUID)"])) << summary["Revision number (UUID)"];
    EXPECT_NE(summary["Revision number (UUID)"], Properties(kMsi)["ProductCode"]);
}

// Windows Installer runs the driver work as SYSTEM inside its script: a
// deferred action without impersonation, its rollback a rollback action.
TEST_F(MsiPackage, TheCustomActionsAreDeferredWithoutImpersonation) {
    const int kDll = 1, kDeferred = 1024, kRollback = 256, kNoImpersonate = 2048;
    struct Case {
        const char* action;
        int type;
        const char* entry;
    } cases[] = {
        {"QelInstallDriver", kDll | kDeferred | kNoImpersonate, "InstallDriver"},
        {"QelRollbackDriver", kDll | kDeferred | kRollback | kNoImpersonate, "RollbackDriver"},
        {"QelRemoveDriver", kDll | kDeferred | kNoImpersonate, "RemoveDriver"},
        // Each deferred action's CustomActionData, set by a property action.
        {"SetQelInstallDriver", 51, "[INSTALLFOLDER]"},
        {"SetQelRollbackDriver", 51, "[INSTALLFOLDER]"},
        {"SetQelRemoveDriver", 51, "[INSTALLFOLDER]"},
    };
    std::map<std::string, Row> actions;
    for (const Row& row : Table(kMsi, "CustomAction")) actions[row.at("Action")] = row;
    EXPECT_EQ(actions.size(), sizeof(cases) / sizeof(cases[0]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_EQ(actions.count(c.action), 1u);
        EXPECT_EQ(std::atoi(actions[c.action]["Type"].c_str()), c.type);
        EXPECT_EQ(actions[c.action]["Target"], c.entry);
        if (c.type != 51) EXPECT_EQ(actions[c.action]["Source"], "QelCustomAction");
        else EXPECT_EQ(actions[c.action]["Source"], std::string(c.action).substr(3));
    }
}

TEST_F(MsiPackage, TheDriverWorkRunsBetweenTheFileActions) {
    std::map<std::string, int> at;
    std::map<std::string, std::string> conditions;
    for (const Row& row : Table(kMsi, "InstallExecuteSequence")) {
        at[row.at("Action")] = std::atoi(row.at("Sequence").c_str());
        conditions[row.at("Action")] = row.at("Condition");
    }
    for (const char* action : {"InstallInitialize", "RemoveFiles", "InstallFiles", "WriteRegistryValues",
                               "InstallFinalize", "SetQelInstallDriver", "SetQelRollbackDriver", "SetQelRemoveDriver",
                               "QelInstallDriver", "QelRollbackDriver", "QelRemoveDriver"})
        ASSERT_GT(at[action], 0) << action << " is not sequenced";
    // The installation once the files (and the registration the
    // uninstaller reads) are in place; its rollback before it, so that the
    // script holds it when the installation fails; each after its data.
    EXPECT_LT(at["InstallFiles"], at["QelInstallDriver"]);
    EXPECT_LT(at["WriteRegistryValues"], at["QelInstallDriver"]);
    EXPECT_LT(at["QelInstallDriver"], at["InstallFinalize"]);
    EXPECT_LT(at["InstallInitialize"], at["QelRollbackDriver"]);
    EXPECT_LT(at["QelRollbackDriver"], at["QelInstallDriver"]);
    EXPECT_LT(at["SetQelInstallDriver"], at["QelInstallDriver"]);
    EXPECT_LT(at["SetQelRollbackDriver"], at["QelRollbackDriver"]);
    // The removal inside the script, before the files go.
    EXPECT_LT(at["InstallInitialize"], at["QelRemoveDriver"]);
    EXPECT_LT(at["QelRemoveDriver"], at["RemoveFiles"]);
    EXPECT_LT(at["SetQelRemoveDriver"], at["QelRemoveDriver"]);
    // The installation's actions not on removal, the removal's only on it,
    // and not when a later version replaces this one.
    for (const char* action : {"SetQelInstallDriver", "SetQelRollbackDriver", "QelInstallDriver", "QelRollbackDriver"})
        EXPECT_EQ(conditions[action], "NOT REMOVE~=\"ALL\"") << action;
    for (const char* action : {"SetQelRemoveDriver", "QelRemoveDriver"})
        EXPECT_EQ(conditions[action], "REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE") << action;
}

TEST_F(MsiPackage, ItsFilesAreThePayloadTreeOfSetup) {
    std::map<std::string, std::string> parents = Column(Table(kMsi, "Directory"), "Directory", "Directory_Parent");
    std::map<std::string, std::string> names = Column(Table(kMsi, "Directory"), "Directory", "DefaultDir");
    EXPECT_EQ(parents["INSTALLFOLDER"], "ProgramFilesFolder");
    EXPECT_EQ(names["INSTALLFOLDER"], "POS Printer Driver for Windows");
    std::map<std::string, std::string> folderOf = Column(Table(kMsi, "Component"), "Component", "Directory_");

    // Each file as its path below the install folder, with its size.
    std::map<std::string, uint32_t> files;
    for (const Row& file : Table(kMsi, "File")) {
        std::string path = file.at("FileName");
        for (std::string folder = folderOf[file.at("Component_")]; folder != "INSTALLFOLDER";
             folder = parents[folder]) {
            ASSERT_FALSE(folder.empty()) << file.at("FileName") << " is not below the install folder";
            path = names[folder] + "/" + path;
        }
        files[path] = (uint32_t)std::stoul(file.at("FileSize"));
    }
    std::map<std::string, uint32_t> payload;
    for (const RawEntry& entry : ReadRawArchive(FileBytes(QEL_TEST_PAYLOAD)).entries) {
        if (entry.name.back() != '/') payload[entry.name] = entry.uncompressedSize;
    }
    EXPECT_EQ(payload.size(), 19u);
    EXPECT_EQ(files, payload);
}

TEST_F(MsiPackage, ItCarriesTheX86BuildOfTheCustomActions) {
    std::string extracted = Output("msiinfo extract " + Quoted(kMsi) + " Binary.QelCustomAction");
    EXPECT_TRUE(extracted == FileBytes(QEL_TEST_MSI_CUSTOM_ACTION));
}

TEST_F(MsiPackage, TwoBuildsOfOneVersionAreTheSameBytes) {
    std::filesystem::path folder = qeltest::TestFolder();
    std::filesystem::remove_all(folder);
    std::string built = FileBytes(kMsi);
    for (const char* epoch : {(const char*)nullptr, "1735689600"}) {
        SCOPED_TRACE(epoch ? epoch : "no SOURCE_DATE_EPOCH");
        std::string first = FileBytes(BuildMsi(folder / "first", QEL_TEST_MSI_VERSION, epoch));
        std::string second = FileBytes(BuildMsi(folder / "second", QEL_TEST_MSI_VERSION, epoch));
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(first == second) << "two builds in two folders differ";
        // Without SOURCE_DATE_EPOCH the times are the version's date.
        if (!epoch) EXPECT_TRUE(first == built) << "the build's MSI differs from one built here again";
        std::string created = Summary((folder / "first" / "pos-printer-driver.msi").string())["Created"];
        EXPECT_EQ(created, epoch ? "Wed Jan  1 00:00:00 2025" : "Thu Aug 29 00:00:00 2024");
    }
    std::filesystem::remove_all(folder);
}

// Another version is another product of the same upgrade family: Windows
// Installer replaces one by the other.
TEST_F(MsiPackage, AnotherVersionIsAnotherProductOfTheSameFamily) {
    std::filesystem::path folder = qeltest::TestFolder();
    std::filesystem::remove_all(folder);
    std::string later = BuildMsi(folder / "later", "2024.9.3.2", nullptr);
    auto ours = Properties(kMsi);
    auto theirs = Properties(later);
    EXPECT_EQ(theirs["ProductVersion"], "24.9.3.2");
    EXPECT_EQ(theirs["UpgradeCode"], ours["UpgradeCode"]);
    EXPECT_NE(theirs["ProductCode"], ours["ProductCode"]);
    EXPECT_NE(Summary(later)["Revision number (UUID)"], Summary(kMsi)["Revision number (UUID)"]);
    std::map<std::string, std::string> ourComponents = Column(Table(kMsi, "Component"), "Component", "ComponentId");
    std::map<std::string, std::string> theirComponents = Column(Table(later, "Component"), "Component", "ComponentId");
    ASSERT_EQ(ourComponents.size(), theirComponents.size());
    for (const auto& [component, guid] : ourComponents) {
        EXPECT_TRUE(IsGuid(guid)) << component;
        EXPECT_NE(theirComponents[component], guid) << component;
    }
    // Each version refuses to replace a later one.
    bool refusesDowngrade = false;
    for (const Row& row : Table(later, "Upgrade")) {
        if (row.at("ActionProperty") == "WIX_DOWNGRADE_DETECTED" && row.at("VersionMin") == "24.9.3.2")
            refusesDowngrade = true;
    }
    EXPECT_TRUE(refusesDowngrade);
    EXPECT_EQ(Column(Table(later, "LaunchCondition"), "Condition", "Description").count("NOT WIX_DOWNGRADE_DETECTED"),
              1u);
    std::filesystem::remove_all(folder);
}

}  // namespace
