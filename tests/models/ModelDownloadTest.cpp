/*
 * Runs downloads against TLS servers on the loopback address and checks the saved file, the
 * callbacks and what is left in the models folder after a failure. LoopbackServers has one route
 * for each way a transfer can go, and CuttingTlsServer works on the TLS connection directly to end
 * it without a closing message. The fixture starts the servers, makes the download trust their
 * certificate and builds downloads from its options, so a test must change an option before it
 * creates the download. Callbacks arrive through the main queue, which means a test has to run
 * that queue to see a download end. The last tests need no server and check file names and
 * progress notes.
 */
#include "models/ModelDownload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/MainQueue.h"
#include "platform/UniqueFd.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// The servers present this certificate and the fixture passes the same file to the download as its
// CA file. Without that option the download refuses the connection.
const std::string certificate = (zarvo::test::binaryDir() / "tests" / "loopback-tls").string() + "/cert.pem";
const std::string privateKey = (zarvo::test::binaryDir() / "tests" / "loopback-tls").string() + "/key.pem";

// Large enough for several progress reports.
std::string modelBody() { return "GGUF" + std::string(3'000'000, 'm'); }

// An HTTPS server on a free loopback port that serves a model and every way of failing to, beside
// a plain HTTP one for the redirect that leaves HTTPS.
class LoopbackServers {
public:
    // The redirect handlers capture this and read the ports when a request comes in, so they can
    // be registered before the ports are known.
    LoopbackServers() : https_(certificate.c_str(), privateKey.c_str()) {
        // Handlers capture a copy, because this local is gone by the time a request is served.
        const std::string body = modelBody();
        https_.Get("/model.gguf", [body](const httplib::Request&, httplib::Response& reply) {
            reply.set_content(body, "application/octet-stream");
        });
        https_.Get("/moved/model.gguf", [this](const httplib::Request&, httplib::Response& reply) {
            reply.set_redirect(httpsUrl("/model.gguf"));
        });
        // The plain HTTP server does serve a whole model at the target, so following the redirect
        // would succeed; only refusing to leave HTTPS makes this case fail.
        https_.Get("/to-http/model.gguf", [this](const httplib::Request&, httplib::Response& reply) {
            reply.set_redirect("http://127.0.0.1:" + std::to_string(httpPort_) + "/model.gguf");
        });
        // Redirects to itself, so the chain ends only when the download stops following it.
        https_.Get("/circle/model.gguf", [this](const httplib::Request&, httplib::Response& reply) {
            reply.set_redirect(httpsUrl("/circle/model.gguf"));
        });
        // The body is a complete model, which leaves the status as the only sign of failure.
        https_.Get("/missing/model.gguf", [body](const httplib::Request&, httplib::Response& reply) {
            reply.status = 404;
            reply.set_content(body, "application/octet-stream");
        });
        // Status and length are in order here; only the first bytes, "<html>" instead of "GGUF",
        // give it away.
        https_.Get("/wrong/model.gguf", [](const httplib::Request&, httplib::Response& reply) {
            reply.set_content("<html>" + std::string(100'000, 'x'), "text/html");
        });
        https_.Get("/short/model.gguf", [](const httplib::Request&, httplib::Response& reply) {
            // Announces 100,000 bytes but sends 50,004. The start is that of a model, so the
            // missing rest is what must be noticed.
            reply.set_content_provider(100'000, "application/octet-stream",
                                       [](size_t, size_t, httplib::DataSink& sink) {
                                           const std::string half = "GGUF" + std::string(50'000, 's');
                                           sink.write(half.data(), half.size());
                                           return false;  // hangs up early
                                       });
        });
        https_.Get("/stall/model.gguf", [this](const httplib::Request&, httplib::Response& reply) {
            reply.set_content_provider(1'000'000, "application/octet-stream",
                                       [this](size_t offset, size_t, httplib::DataSink& sink) {
                                           // The first call sends four of the announced million
                                           // bytes; the next call comes with offset 4 and falls
                                           // through to the wait.
                                           if (offset == 0) {
                                               sink.write("GGUF", 4);
                                               return true;
                                           }
                                           // Keeps the connection open and silent. Watching
                                           // closing_ lets the destructor end the wait early
                                           // instead of sitting out the 60 seconds.
                                           test::eventually([this] { return closing_.load(); },
                                                            std::chrono::seconds(60));
                                           return false;
                                       });
        });
        https_.Get("/drip/model.gguf", [this](const httplib::Request&, httplib::Response& reply) {
            // At two bytes every 200 ms the announced million bytes would take more than a day,
            // yet no pause comes near the one-second stall limit of the failure tests. Only the
            // limit on the whole transfer can end it.
            reply.set_content_provider(1'000'000, "application/octet-stream",
                                       [this](size_t offset, size_t, httplib::DataSink& sink) {
                                           // Ten bytes a second: never a stall, never an end.
                                           const std::string piece = offset == 0 ? "GGUF" : "dd";
                                           std::this_thread::sleep_for(milliseconds(200));
                                           // closing_ is read on each piece, so a shutdown waits
                                           // for little more than one pause.
                                           return !closing_ && sink.write(piece.data(), piece.size());
                                       });
        });
        https_.Get("/partial/model.gguf", [body](const httplib::Request&, httplib::Response& reply) {
            reply.status = 206;
            // For the body of 3,000,004 bytes this reads "bytes 0-3000003/6000008": the reply is
            // complete by its own length but claims to be the first half of a larger file.
            reply.set_header("Content-Range",
                             "bytes 0-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size() * 2));
            reply.set_content(body, "application/octet-stream");
        });
        https_.Get("/magic-only/model.gguf", [](const httplib::Request&, httplib::Response& reply) {
            // Starts like a model and arrives whole, so a check of the first four bytes alone
            // would accept it.
            reply.set_content("GGUF", "application/octet-stream");
        });
        https_.Get("/slow/model.gguf", [this](const httplib::Request&, httplib::Response& reply) {
            // About 1,000 bytes every 20 ms, so ten million bytes need some 200 seconds. That
            // leaves ample time to cancel or destroy the download while it is still under way.
            reply.set_content_provider(10'000'000, "application/octet-stream",
                                       [this](size_t offset, size_t, httplib::DataSink& sink) {
                                           const std::string piece = offset == 0 ? "GGUF" : std::string(1000, 'w');
                                           std::this_thread::sleep_for(milliseconds(20));
                                           return !closing_ && sink.write(piece.data(), piece.size());
                                       });
        });
        https_.Get("/unsized/model.gguf", [body](const httplib::Request&, httplib::Response& reply) {
            // Chunks carry no total length, but their end is marked, so the download can still
            // tell a whole body from a cut one.
            reply.set_chunked_content_provider(
                "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                    // The offset grows by what was sent: 3,000,004 bytes go out as 30 pieces of
                    // 100,000 and one of 4, and the call after that marks the end.
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(body.data() + offset, std::min<size_t>(100'000, body.size() - offset));
                });
        });
        http_.Get("/model.gguf", [body](const httplib::Request&, httplib::Response& reply) {
            reply.set_content(body, "application/octet-stream");
        });
        // Both ports are bound before the threads start, so httpsUrl() gives the right address as
        // soon as the constructor returns.
        httpsPort_ = https_.bind_to_any_port("127.0.0.1");
        httpPort_ = http_.bind_to_any_port("127.0.0.1");
        httpsThread_ = std::thread([this] { https_.listen_after_bind(); });
        httpThread_ = std::thread([this] { http_.listen_after_bind(); });
        // A stop() that comes before the accept loop has begun would not end it.
        EXPECT_TRUE(test::eventually([this] { return https_.is_running() && http_.is_running(); }));
    }
    ~LoopbackServers() {
        // Has to come before the joins. The listening threads wait for their running handlers, and
        // the stalled, dripping and slow ones end early only when they see this flag.
        closing_ = true;
        https_.stop();
        http_.stop();
        httpsThread_.join();
        httpThread_.join();
    }

    std::string httpsUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
    }

private:
    httplib::SSLServer https_;
    httplib::Server http_;
    int httpsPort_ = 0, httpPort_ = 0;
    // Written by the test's thread and read by the handlers on the server's threads, hence atomic.
    std::atomic<bool> closing_{false};
    std::thread httpsThread_, httpThread_;
};

// A TLS server that answers every request with the same bytes and then drops the connection
// without TLS's closing message, as a connection cut on the way does.
class CuttingTlsServer {
public:
    explicit CuttingTlsServer(std::string reply)
        : reply_(std::move(reply)), context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
        // A wrong or missing file is reported here, where the cause is plain, rather than as a
        // failed handshake later.
        EXPECT_EQ(SSL_CTX_use_certificate_chain_file(context_.get(), certificate.c_str()), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context_.get(), privateKey.c_str(), SSL_FILETYPE_PEM), 1);
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays zero, which asks the system for any free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
        // Overwrites the same structure with the address actually bound, and the chosen port is
        // read from it in network byte order.
        EXPECT_EQ(::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        // Started last, since serve() uses the context and the listener from its first step.
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingTlsServer() {
        ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the accept
        // The thread works with this object's members, so it has to end before they are destroyed.
        thread_.join();
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/model.gguf"; }

private:
    // Handles one client at a time, and returns once accepting fails, which is how the
    // destructor's shutdown ends the thread.
    void serve() {
        for (;;) {
            // Declared before the TLS object, so on leaving the pass the TLS state is freed first
            // and the socket closed after it.
            const UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) return;
            const std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context_.get()), SSL_free);
            SSL_set_fd(tls.get(), client.get());
            // A client that gives up during the handshake, for instance over the certificate,
            // costs only this pass; the loop goes on to the next.
            if (SSL_accept(tls.get()) != 1) continue;
            std::string request;
            char buffer[4096];
            // A request may arrive in several reads, so this collects until the blank line that
            // ends its headers. Closing a socket with unread input can reset the connection and
            // lose the reply.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(tls.get(), buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // No SSL_shutdown follows. The pass ends here and the socket simply closes, so the
            // client gets the full reply but no notice that it was the end.
            SSL_write(tls.get(), reply_.data(), static_cast<int>(reply_.size()));
        }
    }

    std::string reply_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    UniqueFd listener_;
    int port_ = 0;
    std::thread thread_;
};

// A file that can't be opened reads as an empty string, which then fails the comparison with the
// expected text.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A folder that doesn't exist gives an empty list instead of an exception, so "nothing was left
// behind" holds whether or not the download created the folder. The names are sorted because
// directory order is unspecified.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ModelDownloadTest : public ::testing::Test {
protected:
    ModelDownloadTest() {
        // Makes the download accept the test servers' certificate; clearing it again is how one
        // test gets a refusal.
        options_.caFile = certificate;
        // Far above any pause a loaded machine makes in a local transfer.
        options_.stallLimit = std::chrono::seconds(20);
    }

    std::unique_ptr<ModelDownload> download(const std::string& path) { return downloadFrom(servers_.httpsUrl(path)); }
    // Takes options_ as they are at this moment, which is why tests and derived fixtures adjust
    // them first.
    std::unique_ptr<ModelDownload> downloadFrom(const std::string& url) {
        return std::make_unique<ModelDownload>(url, MainQueue::shared(), options_);
    }

    // Starts the download and answers what onDone was given.
    std::optional<std::string> finish(ModelDownload& download) {
        bool done = false;
        std::optional<std::string> saved;
        // Set before start(), and it writes to this function's locals, so the queue is run below
        // until it has been called.
        download.onDone = [&](Expected<std::string> path) {
            EXPECT_FALSE(done) << "onDone ran twice";
            done = true;
            // A failure leaves saved without a value. A timeout does too, but is told apart by the
            // failed expectation on runUntil.
            if (path) saved = std::move(*path);
        };
        download.start();
        // Callbacks posted to the main queue run inside this call, on the test's own thread.
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return done; }, seconds(60)));
        return saved;
    }

    fs::path models() const { return ModelDownload::folder(); }

    // A failure reports nothing saved, leaves no partial file, and keeps the model already there.
    void expectNothingSavedFrom(const std::string& url) {
        fs::create_directories(models());
        // Valid-looking but different from what the servers send, so a replaced or truncated file
        // shows in the comparison below.
        test::writeFile(models() / "model.gguf", "GGUF an older model");

        auto model = downloadFrom(url);
        EXPECT_EQ(finish(*model), std::nullopt);

        EXPECT_EQ(contents(models() / "model.gguf"), "GGUF an older model");
        // Lists the whole folder, so a partial file is caught under whatever name it was written.
        EXPECT_THAT(namesIn(models()), ::testing::ElementsAre("model.gguf"));
    }

    test::TempHome home_;
    // Proxies of the machine would see the loopback requests.
    test::ScopedEnv noProxy_{"NO_PROXY", "*"};
    // Both spellings are set because libcurl reads either one.
    test::ScopedEnv noProxyLower_{"no_proxy", "*"};
    LoopbackServers servers_;
    HttpsDownload::Options options_;
};

TEST_F(ModelDownloadTest, AWholeModelIsSavedUnderTheAddressesLastNameOwnerOnly) {
    auto model = download("/model.gguf");
    std::vector<double> fractions;
    // Reads the fraction inside the callback, which records the value as it stood at each report.
    model->onProgress = [&] { fractions.push_back(model->fraction()); };

    const std::optional<std::string> saved = finish(*model);

    // An assertion, not an expectation: the lines below dereference saved.
    ASSERT_EQ(saved, (models() / "model.gguf").string());
    EXPECT_EQ(contents(*saved), modelBody());
    struct stat info {};
    ASSERT_EQ(::stat(saved->c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_THAT(namesIn(models()), ::testing::ElementsAre("model.gguf"));
    ASSERT_FALSE(fractions.empty());
    // Progress may repeat a value but must not go back, and the last report has to reach exactly
    // 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // 3,000,004 bytes round to 3 MB, and the note still stands after the download has ended.
    EXPECT_EQ(model->note(), "3 of 3 MB");
    EXPECT_FALSE(model->running());
}

TEST_F(ModelDownloadTest, ARedirectedDownloadKeepsTheNameOfTheAddressAskedFor) {
    fs::create_directories(models());
    // The older file has other contents and no "GGUF" at its start; it is replaced all the same
    // and leaves no second file behind.
    test::writeFile(models() / "model.gguf", "an older model");

    auto model = download("/moved/model.gguf");
    EXPECT_EQ(finish(*model), (models() / "model.gguf").string());

    EXPECT_EQ(contents(models() / "model.gguf"), modelBody());
    EXPECT_THAT(namesIn(models()), ::testing::ElementsAre("model.gguf"));
}

// What stands at the model's name decides where the download goes: a link to a file (a model kept
// on another disk) is followed and stays a link; anything else that is not a file is left alone.
TEST_F(ModelDownloadTest, AModelNameThatIsALinkOrNotAFileIsFollowedOrLeftAlone) {
    // An ordinary folder outside the models folder, which is all a link needs to lead elsewhere.
    const fs::path disk = home_.dir() / "other-disk";
    const struct {
        const char* what;
        // Run only after both folders have been made anew, since each row creates its file, link
        // or fifo inside them.
        std::function<void()> make;
        bool saved;
    } cases[] = {
        {"a link to an older model",
         [&] {
             test::writeFile(disk / "model.gguf", "GGUF an older model");
             fs::create_symlink(disk / "model.gguf", models() / "model.gguf");
         },
         true},
        {"a link to nothing yet", [&] { fs::create_symlink(disk / "model.gguf", models() / "model.gguf"); }, true},
        {"a link to a fifo",
         [&] {
             ASSERT_EQ(mkfifo((disk / "model.gguf").c_str(), 0600), 0);
             fs::create_symlink(disk / "model.gguf", models() / "model.gguf");
         },
         false},
        {"a folder", [&] { fs::create_directories(models() / "model.gguf"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with empty folders. Removing the models folder deletes a link in it but
        // not the link's target, so the disk folder is cleared separately.
        fs::remove_all(models());
        fs::remove_all(disk);
        fs::create_directories(models());
        fs::create_directories(disk);
        c.make();
        // symlink_status looks at the name itself and status at what it leads to. For the link to
        // a fifo the first gives a link and the second a fifo; for the folder both give a folder.
        const fs::file_type before = fs::symlink_status(models() / "model.gguf").type();
        const fs::file_type endBefore = fs::status(models() / "model.gguf").type();

        auto model = download("/model.gguf");
        const std::optional<std::string> saved = finish(*model);

        EXPECT_EQ(fs::symlink_status(models() / "model.gguf").type(), before) << "the name keeps what it was";
        EXPECT_THAT(namesIn(models()), ::testing::ElementsAre("model.gguf"));
        if (c.saved) {
            EXPECT_EQ(saved, (models() / "model.gguf").string());
            // Read from the link's target, which shows that the new model went through the link
            // and did not take its place.
            EXPECT_EQ(contents(disk / "model.gguf"), modelBody());
            // No partial file may stay beside the target either, even when the link led to nothing
            // before.
            EXPECT_THAT(namesIn(disk), ::testing::ElementsAre("model.gguf"));
        } else {
            EXPECT_EQ(saved, std::nullopt);
            EXPECT_EQ(fs::status(models() / "model.gguf").type(), endBefore) << "never replaced";
        }
    }
}

TEST_F(ModelDownloadTest, WithoutALengthTheProgressStaysAtItsStart) {
    auto model = download("/unsized/model.gguf");
    bool progressed = false;
    // Without a total there is no fraction to work out, so a single report would already be wrong.
    model->onProgress = [&] { progressed = true; };

    EXPECT_EQ(finish(*model), (models() / "model.gguf").string());

    EXPECT_EQ(contents(models() / "model.gguf"), modelBody());
    EXPECT_FALSE(progressed);
    EXPECT_EQ(model->fraction(), 0.0);
    EXPECT_EQ(model->note(), "Starting…");
}

// One row of the failure table: the path is asked of the HTTPS server, and the reason appears in
// the trace when the row fails.
struct Failure {
    const char* path;
    const char* why;
};

class ModelDownloadFailure : public ModelDownloadTest, public ::testing::WithParamInterface<Failure> {
protected:
    // A stall or a drip must end its case soon; a false end in another case fails it all the same.
    // libcurl notices a stall some seconds late, which the whole limit leaves time for.
    ModelDownloadFailure() {
        // Both limits are set here, before the test body creates its download. One second catches
        // the silent transfer; ten seconds on the whole catches the drip, whose pauses of 200 ms
        // stay below the stall limit.
        options_.stallLimit = std::chrono::seconds(1);
        options_.wholeLimit = std::chrono::seconds(10);
    }
};

TEST_P(ModelDownloadFailure, SavesNothingAndKeepsTheEarlierModel) {
    SCOPED_TRACE(GetParam().why);
    expectNothingSavedFrom(servers_.httpsUrl(GetParam().path));
}

// Most rows send something that passes for a model in all respects but one, so each depends on its
// own check. The last address ends in a slash and gives no name to save under.
INSTANTIATE_TEST_SUITE_P(Cases, ModelDownloadFailure,
                         ::testing::Values(Failure{"/to-http/model.gguf", "a redirect to http"},
                                           Failure{"/circle/model.gguf", "more than five redirects"},
                                           Failure{"/missing/model.gguf", "a 404 whose body looks like a model"},
                                           Failure{"/wrong/model.gguf", "a body that is not a model file"},
                                           Failure{"/short/model.gguf", "a body shorter than announced"},
                                           Failure{"/stall/model.gguf", "a transfer that stops sending"},
                                           Failure{"/drip/model.gguf", "a drip that outlasts the whole limit"},
                                           Failure{"/partial/model.gguf", "a 206 to a request for the whole file"},
                                           Failure{"/magic-only/model.gguf", "a body of nothing but the magic"},
                                           Failure{"/nowhere/", "an address without a file name"}));

// Without a length or chunks, only the connection's end ends the body, and a cut one looks the same.
TEST_F(ModelDownloadTest, ABodyThatEndsOnlyWithItsConnectionIsNeverKept) {
    // Begins like a model, so the contents give no reason to refuse it.
    const std::string body = "GGUF" + std::string(50'000, 'c');
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"HTTP/1.1 without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
        {"HTTP/1.0 without a length", "HTTP/1.0 200 OK\r\n\r\n" + body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each row, since its reply is fixed when it is built; it is joined at
        // the end of the pass, after the download has finished.
        CuttingTlsServer server(c.reply);
        expectNothingSavedFrom(server.url());
    }
}

// Other tests download this same address with success, so the certificate is the only difference.
TEST_F(ModelDownloadTest, AnUntrustedCertificateIsRefused) {
    options_.caFile.clear();  // the system's trust store, which does not know the test's certificate
    auto model = download("/model.gguf");
    EXPECT_EQ(finish(*model), std::nullopt);
    EXPECT_THAT(namesIn(models()), ::testing::IsEmpty());
}

TEST_F(ModelDownloadTest, CancellingStopsTheTransferAndRemovesWhatArrived) {
    auto model = download("/slow/model.gguf");
    bool done = false;
    // Starts with a text so that an empty value can come only from onDone, reporting that nothing
    // was saved.
    std::optional<std::string> saved = "not called";
    model->onDone = [&](Expected<std::string> path) {
        done = true;
        saved = path ? std::optional(*path) : std::nullopt;
    };
    // Cancels from inside the download's own callback, so the download must cope with being
    // stopped while it is reporting. Waiting for the first report also means the transfer has
    // really begun.
    model->onProgress = [&] { model->cancel(); };
    model->start();
    // True as soon as start() returns, before the queue has run at all.
    EXPECT_TRUE(model->running());

    // A cancelled download still calls onDone, and without that call this wait would run out.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return done; }, seconds(60)));
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_THAT(namesIn(models()), ::testing::IsEmpty());
}

TEST_F(ModelDownloadTest, ADownloadThatIsGoneCallsNothingBack) {
    auto model = download("/slow/model.gguf");
    bool called = false;
    // Both callbacks refer to a local of this test, and each would record a call made after the
    // download is gone.
    model->onDone = [&](Expected<std::string>) { called = true; };
    model->onProgress = [&] { called = true; };
    model->start();
    // Destroyed without a cancel() first and before the queue has run, so ending the transfer is
    // up to the destruction itself.
    model.reset();

    // The transfer notices within a moment and removes its file; what it posts then finds no one.
    const bool cleaned = MainQueue::shared().runUntil([&] { return namesIn(models()).empty(); }, seconds(30));
    // The condition stays false, so the queue runs for the full 300 ms and anything posted late
    // gets its chance to call back.
    MainQueue::shared().runUntil([] { return false; }, milliseconds(300));
    EXPECT_TRUE(cleaned);
    EXPECT_FALSE(called);
}

// The name is judged after percent-decoding: "%2e%2E" turns into ".." and "..%2Fsettings.json"
// into "../settings.json", and both are refused. A "%00" would put a null byte in the name, which
// ends a path early in system calls.
TEST(ModelDownloadNames, TheFileNameIsTheLastComponentAndNeverLeavesTheFolder) {
    struct Case {
        const char* url;
        std::optional<std::string> name;
    };
    // The scheme is matched without regard to case and has to be https. The query and fragment are
    // cut off, so "b.gguf?download=true#top" gives "b.gguf".
    const Case cases[] = {
        {"https://host.example/models/Qwen3-0.6B-Q4_K_M.gguf", "Qwen3-0.6B-Q4_K_M.gguf"},
        {"HTTPS://host.example/a/b.gguf?download=true#top", "b.gguf"},
        {"https://host.example/a/my%20model.gguf", "my model.gguf"},
        {"http://host.example/a/b.gguf", std::nullopt},
        {"ftp://host.example/a/b.gguf", std::nullopt},
        {"https://host.example", std::nullopt},
        {"https://host.example/", std::nullopt},
        {"https://host.example/a/", std::nullopt},
        {"https://host.example/a/.", std::nullopt},
        {"https://host.example/a/..", std::nullopt},
        {"https://host.example/a/%2e%2E", std::nullopt},
        {"https://host.example/a/..%2Fsettings.json", std::nullopt},
        {"https://host.example/a/b%00.gguf", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HttpsDownload::fileNameOf(c.url), c.name) << c.url;
}

// A megabyte is 1,000,000 bytes here and halves go up: 396.5 becomes 397, 12.499999 becomes 12,
// and 0.5 of 1.5 becomes "1 of 2". A total below half a megabyte shows as 0.
TEST(ModelDownloadNotes, MegabytesAreRoundedToTheNearestWholeOne) {
    EXPECT_EQ(ModelDownload::progressNote(396'500'000, 397'000'000), "397 of 397 MB");
    EXPECT_EQ(ModelDownload::progressNote(12'499'999, 397'000'000), "12 of 397 MB");
    EXPECT_EQ(ModelDownload::progressNote(0, 400'000), "0 of 0 MB");
    EXPECT_EQ(ModelDownload::progressNote(500'000, 1'500'000), "1 of 2 MB");
}

}  // namespace
}  // namespace zarvo
