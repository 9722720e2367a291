// Reading a large GET /transactions reply: the client's decoding and list unwrapping against
// parsing the same JSON text alone (the reference).
#include "app/api/api_client.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

namespace {

QByteArray makeReply(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text += R"({"id":")" + std::to_string(i) + R"(","user_id":"1","title":"Courses )" + std::to_string(i) +
                R"(","category_id":"3","category_name":"Alimentation","amount":)" + std::to_string(10 + i % 90) +
                R"(.45,"is_income":false,"transaction_date":"2026-)" + (i % 12 < 9 ? "0" : "") +
                std::to_string(i % 12 + 1) + R"(-15","recurring_id":null,"bank_account_id":"2","is_transfer":false,"transfer_id":null})";
    }
    text += "]";
    return QByteArray::fromStdString(text);
}

const QByteArray& reply() {
    static const QByteArray data = makeReply(50000);
    return data;
}

void ParseJsonOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(reply().constData(), reply().constData() + reply().size());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
}

void DecodeAndList(benchmark::State& state) {
    for (auto _ : state) {
        const mivelo::Json decoded = mivelo::ApiClient::decode(reply(), "application/json");
        auto rows = mivelo::ApiClient::list(decoded);
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
}

}  // namespace

BENCHMARK(ParseJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndList)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
