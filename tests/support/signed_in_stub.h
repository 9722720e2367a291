// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The usual set-up of the client-side tests: a fresh scripted stub server that answers an empty
// list unless told otherwise, in-memory stores, and an API client signed in on that stub.
#include "app/api/api_client.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QTest>
#include <memory>

namespace mivelo::test {

struct SignedInStub {
    std::unique_ptr<StubHttpServer> stub;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;

    // False when the sign-in could not be stored.
    bool signIn() {
        stub = std::make_unique<StubHttpServer>();
        stub->setDefaultReply(StubReply::json(200, "[]"));
        api = std::make_unique<ApiClient>(stub->baseUrl(), secure, prefs);
        return run(api->saveToken("tok", "lea@exemple.fr")).ok();
    }
    // The client goes first: requests still in flight end, and the tasks awaiting them finish.
    void signOff() {
        api.reset();
        QTest::qWait(50);
    }
};

}  // namespace mivelo::test
