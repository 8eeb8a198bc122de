#include "../StreamTestSupport.h"
#include "WebTestServer.h"
#include "WebTestSupport.h"

#include <Shared/IO/FileSystem.h>
#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/Web/WebRequest.h>
#include <Shared/IO/Web/WebSession.h>

#include <gtest/gtest.h>

#include <chrono>

#include <curl/curl.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

using namespace Haxel::IO;
using Haxel::TraceLevel;
using StreamTesting::ReadAll;
using WebTesting::str;
using WebTesting::view;

namespace
{
	std::string Pattern(std::size_t size)
	{
		std::string bytes(size, '\0');
		for (std::size_t i = 0; i < size; i++) {
			bytes[i] = char((i * 7 + 3) % 256);
		}
		return bytes;
	}

	std::size_t CountOccurrences(const std::string& text, const std::string& needle)
	{
		std::size_t count = 0;
		for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
			count++;
		}
		return count;
	}

	std::vector<std::string> FolderEntries(const std::string& folder)
	{
		std::vector<std::string> names;
		for (const auto& entry : std::filesystem::directory_iterator(folder)) {
			names.push_back(entry.path().filename().string());
		}
		return names;
	}

	/** "Dx-" and two groups of eight lowercase hexadecimal digits. */
	bool IsDownloadName(const std::string& name)
	{
		if (name.size() != 20 || name.compare(0, 3, "Dx-") != 0 || name[11] != '-') {
			return false;
		}
		for (std::size_t i = 3; i < name.size(); i++) {
			if (i != 11 && std::string("0123456789abcdef").find(name[i]) == std::string::npos) {
				return false;
			}
		}
		return true;
	}

	WebRequest Get(const std::string& url)
	{
		return WebSession::GetDefault().CreateRequest(view(url));
	}
}

TEST(WebRequestTest, GetsIntoMemory)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/text"));
	WebRequest::Result result = request.Execute();
	EXPECT_EQ(result.State, WebRequestState::Completed);
	EXPECT_EQ(str(result.Message), "");
	EXPECT_EQ(request.GetState(), WebRequestState::Idle) << "synchronous execution leaves the state alone";

	WebResponse response = request.GetResponse();
	ASSERT_TRUE(response);
	EXPECT_EQ(str(response.AsString()), "hello world");
	EXPECT_EQ(response.GetResponseCode(), 200);
	EXPECT_EQ(str(response.GetStatusText()), "OK");
	EXPECT_EQ(str(response.GetHeader("content-type")), "text/plain; charset=utf-8");
	EXPECT_EQ(str(response.GetContentType()), "text/plain; charset=utf-8");
	EXPECT_EQ(str(response.GetMimeType()), "text/plain");
	EXPECT_EQ(str(response.GetHeader("X-Missing")), "");
	EXPECT_EQ(response.GetContentLength(), 11);
	EXPECT_EQ(str(response.GetEffectiveUrl()), server.url("/text"));
	EXPECT_EQ(str(response.GetFilePath()), "");
	EXPECT_EQ(request.GetBytesReceived(), 11);
	EXPECT_EQ(request.GetBytesToReceive(), 11);
	EXPECT_EQ(request.GetBytesToSend(), 0);

	Stream* stream = response.GetStream();
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream, response.GetStream()) << "the stream is made once and kept";
	EXPECT_EQ(ReadAll(*stream), "hello world");
}

TEST(WebRequestTest, ResponseOutlivesItsRequest)
{
	WEB_TEST_SERVER(server);
	WebResponse response;
	{
		WebRequest request = Get(server.url("/text"));
		ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
		response = request.GetResponse();
	}
	EXPECT_EQ(response.GetResponseCode(), 200);
	EXPECT_EQ(response.GetContentLength(), 11);
	EXPECT_EQ(str(response.GetEffectiveUrl()), server.url("/text"));
	EXPECT_EQ(str(response.AsString()), "hello world");
}

TEST(WebRequestTest, DefaultSessionSendsItsUserAgent)
{
	WEB_TEST_SERVER(server);
	EXPECT_EQ(WebSession::GetDefault().GetImpl(), WebSession::GetDefault().GetImpl());
	WebRequest request = Get(server.url("/echo"));
	ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
	EXPECT_NE(str(request.GetResponse().AsString()).find(R"(["User-Agent", "Haxel::IO::WebRequest"])"), std::string::npos)
		<< str(request.GetResponse().AsString());
}

TEST(WebRequestTest, ChoosesTheMethodFromTheMethodAndTheBody)
{
	WEB_TEST_SERVER(server);
	struct Case
	{
		const char* method;
		const char* body;
		const char* sent;
	};
	const Case cases[] = {
		{"", nullptr, "GET"},
		{"", "a=1&b=2", "POST"},
		{"post", "a=1", "POST"},
		{"DELETE", "gone", "DELETE"},
		{"put", "new contents", "PUT"},
		{"patch", "changed", "PATCH"},
		{"OPTIONS", nullptr, "OPTIONS"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.method) + " " + (c.body != nullptr ? c.body : "(no body)"));
		WebRequest request = Get(server.url("/echo"));
		request.SetMethod(c.method);
		if (c.body != nullptr) {
			request.SetData(c.body, "text/x-test");
		}
		WebRequest::Result result = request.Execute();
		ASSERT_EQ(result.State, WebRequestState::Completed) << str(result.Message);
		std::string echo = str(request.GetResponse().AsString());
		EXPECT_NE(echo.find(std::string("\"method\": \"") + c.sent + "\""), std::string::npos) << echo;
		if (c.body != nullptr) {
			EXPECT_NE(echo.find(std::string("\"body\": \"") + c.body + "\""), std::string::npos) << echo;
			EXPECT_NE(echo.find(R"(["Content-Type", "text/x-test"])"), std::string::npos) << echo;
			EXPECT_NE(echo.find("[\"Content-Length\", \"" + std::to_string(std::strlen(c.body)) + "\"]"), std::string::npos) << echo;
			EXPECT_EQ(request.GetBytesSent(), std::int64_t(std::strlen(c.body)));
			EXPECT_EQ(request.GetBytesToSend(), std::int64_t(std::strlen(c.body)));
			// The upload path asks for "100 Continue"; only the final status survives.
			EXPECT_EQ(str(request.GetResponse().GetStatusText()), "OK");
		} else {
			EXPECT_NE(echo.find("\"body\": \"\""), std::string::npos) << echo;
		}
	}
}

TEST(WebRequestTest, HeadHasNoBody)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/text"));
	request.SetMethod("head");
	ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
	EXPECT_EQ(str(request.GetResponse().AsString()), "");
	EXPECT_EQ(request.GetResponse().GetContentLength(), 11);
}

TEST(WebRequestTest, MapsStatusesToResults)
{
	WEB_TEST_SERVER(server);
	struct Case
	{
		std::string path;
		WebRequestState state;
		const char* message;
		const char* statusText;
	};
	const Case cases[] = {
		{"/status?code=404", WebRequestState::Failed, "Error 404 (Not Found)", "Not Found"},
		{"/status-line?line=HTTP/1.1%20404%20Not%20Found", WebRequestState::Failed, "Error 404 (Not Found)", "Not Found"},
		{"/status?code=500&text=Broken%20Beyond%20Repair", WebRequestState::Failed, "Error 500 (Broken Beyond Repair)", "Broken Beyond Repair"},
		{"/status?code=503&text=" + std::string(80, 'x'), WebRequestState::Failed, nullptr, nullptr},
		{"/status-line?line=HTTP/2%20200", WebRequestState::Completed, "", ""},
		{"/status-line?line=HTTP/1.1%20204%20No%20Content", WebRequestState::Completed, "", "No Content"},
		{"/status?code=401", WebRequestState::Unauthorized, "Unauthorized", "Unauthorized"},
		{"/auth", WebRequestState::Unauthorized, "Unauthorized", "Unauthorized"},
		{"/status?code=407", WebRequestState::Unauthorized, "Proxy Authentication Required", "Proxy Authentication Required"},
		{"/status?code=302&text=Found%20Nowhere", WebRequestState::Completed, "", "Found Nowhere"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		WebRequest request = Get(server.url(c.path));
		WebRequest::Result result = request.Execute();
		EXPECT_EQ(result.State, c.state);
		if (c.message != nullptr) {
			EXPECT_EQ(str(result.Message), c.message);
			EXPECT_EQ(str(request.GetResponse().GetStatusText()), c.statusText);
		} else {
			// A long status text is cut so that the whole message stays within 64 bytes.
			EXPECT_EQ(str(result.Message), "Error 503 (" + std::string(64 - 11, 'x'));
		}
	}
}

TEST(WebRequestTest, FollowsRedirectsKeepingOnlyTheLastHeaders)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/redirect?to=/redirect%3Fto%3D/text"));
	WebRequest::Result result = request.Execute();
	ASSERT_EQ(result.State, WebRequestState::Completed) << str(result.Message);
	WebResponse response = request.GetResponse();
	EXPECT_EQ(str(response.AsString()), "hello world");
	EXPECT_EQ(str(response.GetHeader("X-First")), "") << "headers of the redirect are dropped";
	EXPECT_EQ(str(response.GetHeader("content-type")), "text/plain; charset=utf-8");
	EXPECT_EQ(str(response.GetEffectiveUrl()), server.url("/text"));
	EXPECT_EQ(response.GetResponseCode(), 200);
}

TEST(WebRequestTest, KeepsEveryValueOfARepeatedHeader)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/dup"));
	ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
	WebResponse response = request.GetResponse();
	EXPECT_EQ(str(response.GetHeader("X-DUP")), "two");
	auto values = response.GetHeaderValues("x-Dup");
	ASSERT_EQ(values.size(), 2u);
	EXPECT_EQ(str(values[0]), "one");
	EXPECT_EQ(str(values[1]), "two");
	EXPECT_EQ(response.GetHeaderValues("X-Missing").size(), 0u);
}

TEST(WebRequestTest, SuggestsASafeFileName)
{
	WEB_TEST_SERVER(server);
	struct Case
	{
		const char* disposition;
		const char* expected;
	};
	const Case cases[] = {
		{"attachment;%20filename%3D%22re%5C%22port.txt%22", "re\"port.txt"},
		{"inline;%20filename%3Dx.txt", "disposition"},
		{"attachment;%20filename%3D%22../../.ssh/authorized_keys%22", "authorized_keys"},
		{"attachment;%20filename%3D%22..%22", "disposition"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.disposition);
		WebRequest request = Get(server.url(std::string("/disposition?v=") + c.disposition));
		ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
		EXPECT_EQ(str(request.GetResponse().GetSuggestedFileName()), c.expected);
	}
}

TEST(WebRequestTest, UnreachableHostFailsWithTheLibraryText)
{
	WebTesting::ClearProxyEnvironment();
	const std::string port = std::to_string(WebTesting::ClosedPort());
	const std::string url = "http://user:secret@127.0.0.1:" + port + "/text";
	Testing::LogCapture capture;
	WebRequest request = Get(url);
	WebRequest::Result result = request.Execute();
	EXPECT_EQ(result.State, WebRequestState::Failed);
	EXPECT_EQ(str(result.Message).rfind("Couldn't connect to server / ", 0), 0u) << str(result.Message);
	EXPECT_GT(str(result.Message).size(), std::strlen("Couldn't connect to server / "));
	EXPECT_FALSE(request.GetResponse());
	EXPECT_EQ(request.GetBytesToReceive(), -1);
	// Only the scheme and host reach the log: a path can hold a secret as well as the user part.
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Request to \"http://127.0.0.1:" + port + "\" failed: "));
	for (const auto& record : capture.records()) {
		EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
		EXPECT_EQ(record.message.find("/text"), std::string::npos) << record.message;
	}
}

TEST(WebRequestTest, TimeOutEndsARequestThatTakesTooLongAsAWhole)
{
	WEB_TEST_SERVER(server);
	WebSession session = WebSessionFactoryCURL().CreateSession();
	WebRequest request = session.CreateRequest(view(server.url("/slow?s=5")));
	request.SetTimeout(200);
	const auto start = std::chrono::steady_clock::now();
	WebRequest::Result result = request.Execute();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
	EXPECT_EQ(result.State, WebRequestState::Failed);
	EXPECT_EQ(str(result.Message).rfind("Timeout was reached", 0), 0u) << str(result.Message);
	// Without one the same request waits for its answer.
	WebRequest patient = session.CreateRequest(view(server.url("/slow?s=0.3")));
	EXPECT_EQ(patient.Execute().State, WebRequestState::Completed);
}

TEST(WebRequestTest, DownloadsIntoAPrivateFile)
{
	WEB_TEST_SERVER(server);
	Testing::TempDir folder;
	WebSession session = WebSessionFactoryCURL().CreateSession();
	session.SetDownloadFolder(view(folder.path()));
	std::string path;
	{
		WebRequest request = session.CreateRequest(view(server.url("/bytes?n=100000")));
		request.SetResponseMode(WebResponseMode::File);
		WebRequest::Result result = request.Execute();
		ASSERT_EQ(result.State, WebRequestState::Completed) << str(result.Message);
		WebResponse response = request.GetResponse();
		path = str(response.GetFilePath());
		EXPECT_EQ(str(FileSystem::GetDirectoryName(view(path))), folder.path());
		EXPECT_TRUE(IsDownloadName(str(FileSystem::GetFileName(view(path))))) << path;
		EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{str(FileSystem::GetFileName(view(path)))}) << "no partial file is left";
		struct stat status{};
		ASSERT_EQ(::stat(path.c_str(), &status), 0);
		EXPECT_EQ(status.st_mode & 0777, 0600u);
		EXPECT_TRUE(Testing::ReadFile(path) == Pattern(100000));
		EXPECT_EQ(str(response.AsString()), "");
		EXPECT_EQ(request.GetBytesReceived(), 100000);
		Stream* stream = response.GetStream();
		ASSERT_NE(stream, nullptr);
		EXPECT_TRUE(ReadAll(*stream) == Pattern(100000));
	}
	EXPECT_FALSE(FileSystem::FileExists(view(path))) << "the file goes with the response";
}

TEST(WebRequestTest, DownloadFailuresLeaveNoFiles)
{
	WEB_TEST_SERVER(server);
	Testing::TempDir folder;
	WebSession session = WebSessionFactoryCURL().CreateSession();

	session.SetDownloadFolder(view(folder.file("missing")));
	WebRequest request = session.CreateRequest(view(server.url("/text")));
	request.SetResponseMode(WebResponseMode::File);
	{
		Testing::LogCapture capture;
		WebRequest::Result result = request.Execute();
		EXPECT_EQ(result.State, WebRequestState::Failed);
		EXPECT_EQ(str(result.Message), "Failed to create temporary file");
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to create a download file in \"" + folder.file("missing") + "\" with error 2 (No such file or directory)"));
	}

	session.SetDownloadFolder(view(folder.path()));
	WebRequest refused = session.CreateRequest(view("http://127.0.0.1:" + std::to_string(WebTesting::ClosedPort()) + "/"));
	refused.SetResponseMode(WebResponseMode::File);
	EXPECT_EQ(refused.Execute().State, WebRequestState::Failed);
	EXPECT_TRUE(FolderEntries(folder.path()).empty());

	WebRequest cut = session.CreateRequest(view(server.url("/huge-length")));
	cut.SetResponseMode(WebResponseMode::File);
	EXPECT_EQ(cut.Execute().State, WebRequestState::Failed);
	EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

TEST(WebRequestTest, BodiesHaveALimitInMemoryAndInFiles)
{
	WEB_TEST_SERVER(server);
	Testing::TempDir folder;
	WebSession session = WebSessionFactoryCURL().CreateSession();
	session.SetDownloadFolder(view(folder.path()));
	struct Case
	{
		const char* path;
		std::int64_t limit;	// 0: the default
		const char* message;
		std::size_t size;	// of the body, when it is accepted
	};
	const Case cases[] = {
		{"/bytes?n=5000", 1000, "Response body exceeds the limit of 1000 bytes", 0},
		{"/chunked?n=5000", 1000, "Response body exceeds the limit of 1000 bytes", 0},
		{"/chunked?n=5000", 5000, nullptr, 5000},
		// 10 GB announced, 10 bytes sent: stopped at once instead of reserving the announced size.
		{"/huge-length", 0, "Response body exceeds the limit of 268435456 bytes", 0},
		// A few kilobytes on the wire that inflate to 3 MB: the limit counts what is kept.
		{"/gzip?n=3000000", 1000000, "Response body exceeds the limit of 1000000 bytes", 0},
		{"/gzip?n=3000000", 3000000, nullptr, 3000000},
	};
	for (WebResponseMode mode : {WebResponseMode::Memory, WebResponseMode::File}) {
		for (const Case& c : cases) {
			SCOPED_TRACE(std::string(c.path) + (mode == WebResponseMode::File ? " to a file" : " in memory"));
			Testing::LogCapture capture;
			WebRequest request = session.CreateRequest(view(server.url(c.path)));
			request.SetResponseMode(mode);
			if (c.limit != 0) {
				request.SetMaxBodySize(c.limit);
			}
			WebRequest::Result result = request.Execute();
			if (c.message == nullptr) {
				ASSERT_EQ(result.State, WebRequestState::Completed) << str(result.Message);
				WebResponse response = request.GetResponse();
				Stream* stream = response.GetStream();
				ASSERT_NE(stream, nullptr);
				EXPECT_EQ(ReadAll(*stream).size(), c.size);
			} else {
				EXPECT_EQ(result.State, WebRequestState::Failed);
				EXPECT_EQ(str(result.Message), c.message);
				EXPECT_TRUE(capture.contains(TraceLevel::Error, c.message));
				EXPECT_FALSE(request.GetResponse());
				EXPECT_TRUE(FolderEntries(folder.path()).empty()) << "no partial file is left";
			}
		}
	}
}

TEST(WebRequestTest, RedirectsStopAtTheLimit)
{
	WEB_TEST_SERVER(server);
	Testing::LogCapture capture;
	WebRequest request = Get(server.url("/loop"));
	WebRequest::Result result = request.Execute();
	EXPECT_EQ(result.State, WebRequestState::Failed);
	// libcurl's own words, naming the limit.
	EXPECT_NE(str(result.Message).find("(10) redirects"), std::string::npos) << str(result.Message);
	EXPECT_FALSE(request.GetResponse());
}

TEST(WebRequestTest, RunningAgainSendsEverythingOnce)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/echo"));
	request.SetHeader("X-Once", "1");
	request.SetData("payload", "text/plain");
	WebResponse first;
	for (int run = 0; run < 2; run++) {
		SCOPED_TRACE(run);
		ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
		std::string echo = str(request.GetResponse().AsString());
		EXPECT_EQ(CountOccurrences(echo, "X-Once"), 1u) << echo;
		EXPECT_EQ(CountOccurrences(echo, "User-Agent"), 1u) << echo;
		EXPECT_NE(echo.find("\"body\": \"payload\""), std::string::npos) << echo;
		EXPECT_NE(echo.find("\"method\": \"POST\""), std::string::npos) << echo;
		if (run == 0) {
			first = request.GetResponse();
		} else {
			EXPECT_NE(first.GetImpl(), request.GetResponse().GetImpl()) << "every run makes a new response";
			EXPECT_EQ(str(first.AsString()), echo) << "the earlier response is kept by its holder";
		}
	}

	// A method of an earlier run does not stick to the next one.
	WebRequest head = Get(server.url("/text"));
	head.SetMethod("HEAD");
	ASSERT_EQ(head.Execute().State, WebRequestState::Completed);
	head.SetMethod("GET");
	ASSERT_EQ(head.Execute().State, WebRequestState::Completed);
	EXPECT_EQ(str(head.GetResponse().AsString()), "hello world");
}

TEST(WebRequestTest, SendsAStreamBody)
{
	WEB_TEST_SERVER(server);
	const std::string text = "0123456789abcdef";
	struct Case
	{
		std::int64_t size;
		const char* expected;
	};
	const Case cases[] = {
		{-1, "0123456789abcdef"},
		{4, "0123"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.size);
		WebRequest request = Get(server.url("/echo"));
		auto stream = std::make_unique<MemoryStream>(64);
		stream->Write(text.data(), std::int64_t(text.size()));
		EXPECT_TRUE(request.SetData(std::move(stream), "application/octet-stream", c.size));
		request.SetMethod("PUT");
		ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
		std::string echo = str(request.GetResponse().AsString());
		EXPECT_NE(echo.find(std::string("\"body\": \"") + c.expected + "\""), std::string::npos) << echo;
		EXPECT_NE(echo.find("\"method\": \"PUT\""), std::string::npos) << echo;
	}
}

TEST(WebRequestTest, RefusesBadBodies)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/echo"));
	request.SetData("kept", "text/plain");

	Testing::LogCapture capture;
	auto closed = std::make_unique<MemoryStream>(8);
	closed->Dispose();
	EXPECT_FALSE(request.SetData(std::move(closed), "application/never", -1));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot attach invalid stream"));
	EXPECT_EQ(request.GetBytesToSend(), 4);
	ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
	std::string echo = str(request.GetResponse().AsString());
	EXPECT_NE(echo.find("\"body\": \"kept\""), std::string::npos) << echo;
	EXPECT_EQ(echo.find("application/never"), std::string::npos) << echo;

	EXPECT_FALSE(request.SetData(std::unique_ptr<Stream>(), "text/plain", -1));
	EXPECT_EQ(request.GetBytesToSend(), 0);
	ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
	EXPECT_NE(str(request.GetResponse().AsString()).find("\"method\": \"GET\""), std::string::npos);
}

TEST(WebRequestTest, EmptyObjectsLogAndReturnNothing)
{
	Testing::LogCapture capture;
	WebRequest request;
	WebRequest::Result result = request.Execute();
	EXPECT_EQ(result.State, WebRequestState::Failed);
	EXPECT_EQ(str(result.Message), "Invalid session object");
	request.SetMethod("GET");
	request.SetData("x", "text/plain");
	EXPECT_FALSE(request.GetResponse());
	EXPECT_EQ(request.GetBytesToReceive(), -1);

	WebResponse response;
	EXPECT_EQ(str(response.AsString()), "");
	EXPECT_EQ(str(response.GetHeader("Content-Type")), "");
	EXPECT_EQ(response.GetStream(), nullptr);
	EXPECT_EQ(response.GetResponseCode(), 0);

	WebSession session;
	EXPECT_FALSE(session.CreateRequest("http://127.0.0.1/"));
	WebRequestAsync asyncRequest;
	EXPECT_FALSE(asyncRequest.ExecuteAsync());
	EXPECT_FALSE(asyncRequest.GetAuthChallenge());

	auto records = capture.records();
	ASSERT_EQ(records.size(), 12u);
	for (const auto& record : records) {
		EXPECT_EQ(record.level, TraceLevel::Assert);
		EXPECT_EQ(record.message, "Cannot be called with an uninitialized object");
	}
	EXPECT_NE(records[0].function.find("Execute"), std::string::npos) << records[0].function;
}

TEST(WebRequestTest, AsynchronousOperationsNeedAnAsynchronousSession)
{
	WEB_TEST_SERVER(server);
	WebRequest request = Get(server.url("/text"));
	Testing::LogCapture capture;
	request.SetResponseMode(WebResponseMode::Streamed);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Streamed responses need an asynchronous session"));
	EXPECT_FALSE(request.GetImpl()->ExecuteAsync());
	request.GetImpl()->Cancel();
	EXPECT_EQ(capture.count(TraceLevel::Assert), 3u);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot be called in synchronous sessions"));
	EXPECT_EQ(request.GetState(), WebRequestState::Idle);
	ASSERT_EQ(request.Execute().State, WebRequestState::Completed);
	EXPECT_EQ(str(request.GetResponse().AsString()), "hello world") << "the mode stayed Memory";
}

TEST(WebRequestTest, MasksCredentialsOfRefusedOptions)
{
	WebTesting::ClearProxyEnvironment();
	// libcurl refuses texts longer than 8,000,000 bytes.
	std::string url = "http://user:secret@127.0.0.1:" + std::to_string(WebTesting::ClosedPort()) + "/" + std::string(8100000, 'a');
	Testing::LogCapture capture;
	WebRequest request = Get(url);
	// The record is cut long before its end; its start shows the masked value.
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "curl_easy_setopt(10002, \"http://***@127.0.0.1:"));
	for (const auto& record : capture.records()) {
		EXPECT_EQ(record.message.find("secret"), std::string::npos);
	}
	EXPECT_EQ(request.Execute().State, WebRequestState::Failed);
}

TEST(WebRequestTest, NeverFollowsHttpsToHttp)
{
	WEB_TEST_SERVER(server, true);
	struct Case
	{
		std::string location;
		WebRequestState state;
		const char* message;
	};
	const Case cases[] = {
		{"/text", WebRequestState::Completed, ""},
		{server.tlsUrl("/text"), WebRequestState::Completed, ""},
		{server.url("/text"), WebRequestState::Failed, "Refused to follow a redirect from HTTPS to HTTP (\""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.location);
		WebRequest request = Get(server.tlsUrl("/redirect?to=" + c.location));
		CURL* handle = static_cast<CURL*>(request.GetImpl()->GetNativeHandle());
		ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_CAINFO, server.certificate().c_str()), CURLE_OK);
		Testing::LogCapture capture;
		WebRequest::Result result = request.Execute();
		EXPECT_EQ(result.State, c.state);
		EXPECT_EQ(str(result.Message).rfind(c.message, 0), 0u) << str(result.Message);
		if (c.state == WebRequestState::Completed) {
			EXPECT_EQ(str(request.GetResponse().AsString()), "hello world");
		} else {
			EXPECT_TRUE(capture.contains(TraceLevel::Error, c.message));
		}
	}
}

TEST(WebRequestTest, VerifiesCertificates)
{
	WEB_TEST_SERVER(server, true);
	WebRequest request = Get(server.tlsUrl("/text"));
	Testing::LogCapture capture;
	WebRequest::Result result = request.Execute();
	EXPECT_EQ(result.State, WebRequestState::Failed);
	EXPECT_NE(str(result.Message).find("certificate"), std::string::npos) << str(result.Message);
}
