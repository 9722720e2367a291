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

TEST_F(StorageTest, ResetCodesExpireRunOutOfAttemptsAndServeOnce) {
    const std::int64_t now = 1'000'000;
    storage_->issueResetCode(user_, "h1", now + 900);
    EXPECT_TRUE(storage_->findActiveResetCode(user_, now + 899, 5).has_value());
    EXPECT_FALSE(storage_->findActiveResetCode(user_, now + 900, 5).has_value());  // expired

    storage_->issueResetCode(user_, "h2", now + 900);
    auto code = storage_->findActiveResetCode(user_, now, 5);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->codeHash, "h2");
    for (int i = 0; i < 5; ++i) storage_->recordResetCodeFailure(code->id);
    EXPECT_FALSE(storage_->findActiveResetCode(user_, now, 5).has_value());  // five failures

    storage_->issueResetCode(user_, "h3", now + 900);
    code = storage_->findActiveResetCode(user_, now, 5);
    ASSERT_TRUE(code.has_value());
    EXPECT_TRUE(storage_->completePasswordReset(user_, code->id, "new-hash"));
    EXPECT_FALSE(storage_->completePasswordReset(user_, code->id, "other-hash"));  // single use
    EXPECT_EQ(storage_->findUserById(user_)->passwordHash, "new-hash");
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
