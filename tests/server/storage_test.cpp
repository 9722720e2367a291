// Storage rules that the HTTP tests cannot reach in their time: expiry of codes and sessions,
// schema migrations on an existing file.

#include <gtest/gtest.h>

#include <filesystem>

#include "server/auth/secrets.h"
#include "server/storage/sqlite/sqlite_storage.h"

namespace mivelo::server {
namespace {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mivelo-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        storage_ = std::make_unique<sqlite::SqliteStorage>(path());
        user_ = storage_->createUser("u@example.com", "U", "hash", {})->id;
    }
    void TearDown() override {
        storage_.reset();
        fs::remove_all(dir_);
    }
    std::string path() const { return (dir_ / "db.sqlite3").string(); }

    fs::path dir_;
    std::unique_ptr<sqlite::SqliteStorage> storage_;
    Id user_ = 0;
};

TEST_F(StorageTest, ResetCodesStayLiveUpToTheCapExpireAndServeOnce) {
    const std::int64_t now = 1'000'000;
    EXPECT_TRUE(storage_->issueResetCode(user_, "h1", now, now + 900, 3));
    EXPECT_EQ(storage_->listLiveResetCodes(user_, now + 899).size(), 1u);
    EXPECT_TRUE(storage_->listLiveResetCodes(user_, now + 900).empty());  // expired

    // A new code leaves the earlier ones live, up to three; then nothing more is filed.
    EXPECT_TRUE(storage_->issueResetCode(user_, "h2", now + 10, now + 910, 3));
    EXPECT_TRUE(storage_->issueResetCode(user_, "h3", now + 20, now + 920, 3));
    EXPECT_FALSE(storage_->issueResetCode(user_, "h4", now + 30, now + 930, 3));
    auto live = storage_->listLiveResetCodes(user_, now + 30);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].codeHash, "h1");
    // Once the first expires there is room again.
    EXPECT_TRUE(storage_->issueResetCode(user_, "h5", now + 900, now + 1800, 3));

    live = storage_->listLiveResetCodes(user_, now + 900);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_FALSE(storage_->completePasswordReset(user_, live[0].id, "late-hash", now + 911));  // expired meanwhile
    EXPECT_TRUE(storage_->completePasswordReset(user_, live[1].id, "new-hash", now + 912));
    EXPECT_FALSE(storage_->completePasswordReset(user_, live[1].id, "other-hash", now + 912));  // single use
    EXPECT_FALSE(storage_->completePasswordReset(user_, live[2].id, "other-hash", now + 912));   // the rest void
    EXPECT_TRUE(storage_->listLiveResetCodes(user_, now + 912).empty());
    EXPECT_EQ(storage_->findUserById(user_)->passwordHash, "new-hash");
}

TEST_F(StorageTest, TakingAttemptsIsAllOrNothingAndRespectsEachLimit) {
    const std::vector<AttemptLimit> limits = {{"pair", "a|x", 2, 100}, {"addr", "x", 3, 100}};
    ASSERT_TRUE(storage_->takeAttempts(limits, 100).has_value());
    ASSERT_TRUE(storage_->takeAttempts(limits, 101).has_value());
    EXPECT_FALSE(storage_->takeAttempts(limits, 102).has_value());  // the pair is used up...
    EXPECT_EQ(storage_->countAttempts("addr", "x", 100), 2);        // ...and the address was not charged
    // Another e-mail from the same address takes the address's last attempt, then none is left.
    auto other = storage_->takeAttempts({{"pair", "b|x", 2, 100}, {"addr", "x", 3, 100}}, 103);
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(storage_->takeAttempts({{"pair", "c|x", 2, 100}, {"addr", "x", 3, 100}}, 104).has_value());
    // Given back, they count no more; older than the window, they never did.
    storage_->returnAttempts(*other);
    EXPECT_TRUE(storage_->takeAttempts({{"pair", "c|x", 2, 100}, {"addr", "x", 3, 100}}, 105).has_value());
    EXPECT_FALSE(storage_->takeAttempts(limits, 200).has_value());
    EXPECT_TRUE(storage_->takeAttempts({{"pair", "a|x", 2, 102}, {"addr", "x", 3, 102}}, 300).has_value());
}

TEST_F(StorageTest, SessionsExpireAndAreFoundOnlyByTheirHash) {
    const std::string token = newSessionToken();
    EXPECT_EQ(token.size(), 43u);
    storage_->createSession(user_, hashSecret(token), 100, 200);
    EXPECT_TRUE(storage_->findSession(hashSecret(token), 199).has_value());
    EXPECT_FALSE(storage_->findSession(hashSecret(token), 200).has_value());
    EXPECT_FALSE(storage_->findSession(token, 150).has_value());  // the token itself is not stored
}

TEST_F(StorageTest, ReopeningAnExistingDatabaseKeepsItsRows) {
    storage_->createBankAccount(user_, {"Courant", "B", std::nullopt, 1234});
    storage_.reset();
    storage_ = std::make_unique<sqlite::SqliteStorage>(path());
    ASSERT_EQ(storage_->listBankAccounts(user_).size(), 1u);
    EXPECT_EQ(storage_->listBankAccounts(user_)[0].balanceCents, 1234);
}

}  // namespace
}  // namespace mivelo::server
