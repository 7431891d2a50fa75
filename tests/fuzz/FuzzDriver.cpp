// Runs a fuzz target without libFuzzer, as a test of the ordinary build: every file of the seed
// corpus, then pseudo-random inputs from a fixed seed, some of them grown from the corpus files.
// The long runs under libFuzzer are scripts/fuzz.sh.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
int run(const QByteArray& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                  std::size_t(input.size()));
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [RANDOM_RUNS]\n", argv[0]);
        return 2;
    }
    QList<QByteArray> seeds;
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile f(corpus.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "no seed files in %s\n", argv[1]);
        return 1;
    }
    for (const QByteArray& seed : seeds)
        run(seed);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20000;
    QRandomGenerator random(35);
    for (int i = 0; i < runs; ++i) {
        QByteArray input = seeds[int(random.bounded(qsizetype(seeds.size())))];
        // Flip, cut or extend the seed, or start from nothing.
        switch (random.bounded(4)) {
        case 0:
            for (int k = random.bounded(1, 8); k > 0 && !input.isEmpty(); --k)
                input[random.bounded(qsizetype(input.size()))] = char(random.bounded(256));
            break;
        case 1:
            input.truncate(random.bounded(input.size() + 1));
            break;
        case 2:
            for (int k = random.bounded(1, 64); k > 0; --k)
                input.append(char(random.bounded(256)));
            break;
        default:
            input.clear();
            for (int k = random.bounded(0, 512); k > 0; --k)
                input.append(char(random.bounded(256)));
            break;
        }
        run(input);
    }
    std::printf("%lld seed files and %d generated inputs ran\n", static_cast<long long>(seeds.size()), runs);
    return 0;
}
