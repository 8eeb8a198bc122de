#include "WebTestSupport.h"

#include <Shared/IO/Web/WebHelpers.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Haxel::IO::Implementation;
using WebTesting::str;

TEST(WebHelpersTest, ParsesContentDisposition)
{
	struct Case
	{
		const char* value;
		const char* type;
		const char* fileName;
	};
	const Case cases[] = {
		{"attachment; filename=plain.bin", "attachment", "plain.bin"},
		{"  attachment ;filename = \"quoted name.txt\" ", "attachment", "quoted name.txt"},
		{R"(attachment; filename="re\"port.txt")", "attachment", "re\"port.txt"},
		{R"(attachment; filename=back\;slash)", "attachment", "back;slash"},
		{"attachment; filename=\"with;semicolon.txt\"; size=3", "attachment", "with;semicolon.txt"},
		{"attachment; filename=first; filename=second", "attachment", "second"},
		{"attachment; =ignored; filename=kept", "attachment", "kept"},
		{"attachment; FileName=case-matters", "attachment", ""},
		{"attachment; filename", "attachment", ""},
		{"attachment; filename=\"unterminated", "attachment", "unterminated"},
		{"inline; filename=x.txt", "inline", "x.txt"},
		{"", "", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.value);
		ContentDisposition parsed = ParseContentDisposition(c.value);
		EXPECT_EQ(str(parsed.Type), c.type);
		EXPECT_EQ(str(parsed.FileName), c.fileName);
	}
}

TEST(WebHelpersTest, SanitizedFileNamesStayInsideTheFolder)
{
	struct Case
	{
		const char* name;
		const char* expected;
	};
	const Case cases[] = {
		{"report.txt", "report.txt"},
		{"my file (1).txt", "my file (1).txt"},
		{"../../etc/passwd", "passwd"},
		{"..\\..\\windows\\evil.exe", "evil.exe"},
		{"/absolute/path/name.bin", "name.bin"},
		{"folder/", ""},
		{"..", ""},
		{".", ""},
		{"...", ""},
		{".bashrc", "bashrc"},
		{". .hidden", "hidden"},
		{"  spaced.txt  ", "spaced.txt"},
		{"bell\a\r\nname.txt", "bellname.txt"},
		{"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
		{"", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(str(SanitizeFileName(c.name)), c.expected);
	}
}

TEST(WebHelpersTest, TakesTheFileNameOfAUrl)
{
	struct Case
	{
		const char* url;
		const char* expected;
	};
	const Case cases[] = {
		{"http://host/dir/file.zip", "file.zip"},
		{"http://host/dir/file.zip?token=a/b", "file.zip"},
		{"http://host/dir/file.zip#part", "file.zip"},
		{"http://host/dir/folder///", "folder"},
		{"http://host", "host"},
		{"", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.url);
		EXPECT_EQ(str(GetUrlFileName(c.url)), c.expected);
	}
}

TEST(WebHelpersTest, MasksCredentials)
{
	struct Case
	{
		const char* text;
		const char* expected;
	};
	const Case cases[] = {
		{"http://user:secret@example.invalid/path", "http://***@example.invalid/path"},
		{"https://token@example.invalid", "https://***@example.invalid"},
		{"http://user:p@ss@host:8080/x?y=z@w", "http://***@host:8080/x?y=z@w"},
		{"socks5://a:b@proxy:1080 then http://c:d@other/", "socks5://***@proxy:1080 then http://***@other/"},
		{"http://example.invalid/a@b", "http://example.invalid/a@b"},
		{"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
		{"proxy-authorization:Bearer abc", "proxy-authorization: ***"},
		{"X-Other: value", "X-Other: value"},
		{"no url at all", "no url at all"},
		{"", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(str(MaskCredentials(c.text)), c.expected);
	}
}

TEST(WebHelpersTest, OriginKeepsSchemeHostAndPortOnly)
{
	const std::pair<const char*, const char*> cases[] = {
		{"https://hooks.invalid/api/webhooks/123/secret-token?wait=1", "https://hooks.invalid"},
		{"http://user:pass@127.0.0.1:8080/path#part", "http://127.0.0.1:8080"},
		{"  https://[::1]:443?q  ", "https://[::1]:443"},
		{"host.invalid/path", "host.invalid"},
		{"", ""},
	};
	for (const auto& [url, origin] : cases) {
		EXPECT_EQ(str(GetUrlOrigin(url)), origin) << url;
	}
}

TEST(WebHelpersTest, RecognisesHttpsUrls)
{
	const std::pair<const char*, bool> cases[] = {
		{"https://a.invalid/x", true},
		{"HtTpS://a.invalid", true},
		{"https:", true},
		{"http://a.invalid/x", false},
		{"https", false},
		{"httpsx://a.invalid", false},
		{" https://a.invalid", false},
		{"", false},
	};
	for (const auto& [url, https] : cases) {
		EXPECT_EQ(IsHttpsUrl(url), https) << url;
	}
}

TEST(WebHelpersTest, RecognisesRedirectsFromHttpsToHttp)
{
	struct Case
	{
		const char* current;
		const char* location;
		bool insecure;
	};
	const Case cases[] = {
		{"https://a.invalid/x", "http://b.invalid/y", true},
		{"HTTPS://a.invalid/x", " HTTP://b.invalid/y", true},
		{"https://a.invalid/x", "https://b.invalid/y", false},
		{"https://a.invalid/x", "/relative/path", false},
		{"https://a.invalid/x", "//b.invalid/protocol-relative", false},
		{"https://a.invalid/x", "relative?next=http://b.invalid", false},
		{"https://a.invalid/x", "", false},
		{"http://a.invalid/x", "http://b.invalid/y", false},
		{"http://a.invalid/x", "https://b.invalid/y", false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.current) + " -> " + c.location);
		EXPECT_EQ(IsInsecureRedirect(c.current, c.location), c.insecure);
	}
}
