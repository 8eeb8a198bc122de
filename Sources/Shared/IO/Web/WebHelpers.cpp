/*
 * Picks file names, origins and redirect schemes out of header values and URLs, and hides
 * credentials, with plain pointer scans over the caller's text. The functions share no state and
 * can be called in any order; the small character tests at the top serve the scans below. Text
 * that is edited is gathered in a small buffer and copied into an owned String, while
 * GetUrlFileName hands back a view into its argument, so that argument must outlive the result.
 * Malformed input raises no error: scans stop at the end of the text and yield whatever was found.
 */
#include "Shared/IO/Web/WebHelpers.h"

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringUtils.h"

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
namespace StringUtils = Haxel::Containers::StringUtils;

namespace Haxel::IO::Implementation
{
	namespace
	{
		constexpr bool IsBlank(char c) noexcept
		{
			return c == ' ' || c == '\t';
		}

		constexpr bool IsAsciiLetter(char c) noexcept
		{
			return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
		}

		constexpr bool IsSchemeCharacter(char c) noexcept
		{
			return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
		}

		// The size test comes first so that a text shorter than the prefix is never cut beyond its
		// end.
		bool HasPrefixIgnoreCase(StringView text, StringView prefix)
		{
			return text.size() >= prefix.size() && StringUtils::equalsIgnoreCase(text.prefix(prefix.size()), prefix);
		}

		String ToString(const SmallVector<char, 64>& characters)
		{
			return String(characters.data(), characters.size());
		}
	}

	ContentDisposition ParseContentDisposition(StringView value)
	{
		ContentDisposition result;
		const char* p = value.begin();
		const char* end = value.end();
		while (p != end && IsBlank(*p)) {
			p++;
		}
		const char* typeStart = p;
		while (p != end && *p != ';') {
			p++;
		}
		result.Type = value.slice(typeStart, p).trimmed();

		// At the top of each round p stands on a ';', since both the type scan and the value scan
		// stop only there or at the end. That makes the unconditional step over one character
		// valid.
		while (p != end) {
			p++;	// the ';' that ended the previous item
			const char* nameStart = p;
			while (p != end && *p != '=' && *p != ';') {
				p++;
			}
			StringView name = value.slice(nameStart, p).trimmed();
			SmallVector<char, 64> parameter;
			if (p != end && *p == '=') {
				p++;
				bool quoted = false;
				// A ';' inside quotes belongs to the value: filename="a;b.txt" gives a;b.txt. An
				// unclosed quote runs to the end of the text.
				while (p != end && (quoted || *p != ';')) {
					// Handled before the quote test, so an escaped quote is stored and does not
					// toggle the quoted state. A lone backslash at the very end has nothing to
					// escape and is kept as a character.
					if (*p == '\\' && p + 1 != end) {
						parameter.push_back(p[1]);
						p += 2;
						continue;
					}
					if (*p == '"') {
						quoted = !quoted;
					} else {
						parameter.push_back(*p);
					}
					p++;
				}
			}
			if (!name.empty() && name == "filename") {
				result.FileName = StringView(parameter.data(), parameter.size()).trimmed();
			}
		}
		return result;
	}

	String SanitizeFileName(StringView name)
	{
		const char* start = name.begin();
		for (const char* p = name.begin(); p != name.end(); p++) {
			if (*p == '/' || *p == '\\') {
				start = p + 1;
			}
		}
		SmallVector<char, 64> kept;
		for (const char* p = start; p != name.end(); p++) {
			// Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test;
			// the cast keeps UTF-8 names intact.
			const unsigned char c = static_cast<unsigned char>(*p);
			if (c >= 0x20 && c != 0x7F) {
				kept.push_back(*p);
			}
		}
		// Control characters are gone before this trim, so none can shield a blank or a dot at the
		// front.
		StringView text = StringView(kept.data(), kept.size()).trimmed();
		// Blanks are trimmed again after each dot because they may hide another one: ". .x"
		// becomes ".x", then "x".
		while (!text.empty() && text.front() == '.') {
			text = text.exceptPrefix(1).trimmedPrefix();
		}
		// The view points into the local buffer; the conversion to the returned String copies it
		// before the buffer goes away.
		return text;
	}

	StringView GetUrlFileName(StringView url)
	{
		// The query and fragment go first: a '/' inside them is no path separator.
		StringView path = url;
		for (const char* p = url.begin(); p != url.end(); p++) {
			if (*p == '?' || *p == '#') {
				path = url.prefix(std::size_t(p - url.begin()));
				break;
			}
		}
		// Without this, a path such as "/a/b/" would give an empty name where it now gives "b".
		while (!path.empty() && path.back() == '/') {
			path = path.exceptSuffix(1);
		}
		StringView slash = path.findLast('/');
		if (slash.data() != nullptr) {
			path = path.slice(slash.data() + 1, path.end());
		}
		return path;
	}

	String MaskCredentials(StringView text)
	{
		StringView trimmed = text.trimmedPrefix();
		for (StringView header : {StringView("Authorization:"), StringView("Proxy-Authorization:")}) {
			if (HasPrefixIgnoreCase(trimmed, header)) {
				// The cut is measured in the original text, so leading blanks and the header's own
				// letter case survive in the output.
				return String::concatenate(text.prefix(std::size_t(trimmed.begin() - text.begin()) + header.size()), " ***");
			}
		}

		SmallVector<char, 64> masked;
		const char* copied = text.begin();
		const char* p = text.begin();
		// Each round handles one "://" and resumes at the end of its authority, which lies beyond
		// the separator, so the loop always advances. Text between matches is copied lazily, from
		// the copied pointer onwards.
		while (true) {
			StringView rest = text.slice(p, text.end());
			StringView separator = rest.find("://");
			if (separator.data() == nullptr) {
				break;
			}
			const char* authority = separator.end();
			const char* authorityEnd = authority;
			const char* at = nullptr;
			while (authorityEnd != text.end() && *authorityEnd != '/' && *authorityEnd != '?' && *authorityEnd != '#' &&
				static_cast<unsigned char>(*authorityEnd) > 0x20) {
				if (*authorityEnd == '@') {
					// The last '@' wins, so a password that itself contains '@' is hidden whole.
					at = authorityEnd;
				}
				authorityEnd++;
			}
			if (at != nullptr) {
				masked.append(copied, authority);
				for (char c : StringView("***")) {
					masked.push_back(c);
				}
				copied = at;
			}
			p = authorityEnd;
		}
		// The pointer moves only when something was masked, so here the text is returned
		// unchanged.
		if (copied == text.begin()) {
			return text;
		}
		masked.append(copied, text.end());
		return ToString(masked);
	}

	String GetUrlOrigin(StringView url)
	{
		const StringView trimmed = url.trimmed();
		const StringView separator = trimmed.find("://");
		const char* authority = (separator.data() != nullptr ? separator.end() : trimmed.begin());
		const char* end = authority;
		const char* hostStart = authority;
		while (end != trimmed.end() && *end != '/' && *end != '?' && *end != '#' && static_cast<unsigned char>(*end) > 0x20) {
			if (*end == '@') {
				hostStart = end + 1;
			}
			end++;
		}
		return String::concatenate(trimmed.slice(trimmed.begin(), authority), trimmed.slice(hostStart, end));
	}

	bool IsHttpsUrl(StringView url)
	{
		// The colon is part of the prefix, so a longer scheme that merely starts with "https" does
		// not match. Leading blanks are not skipped here; the caller trims them.
		return HasPrefixIgnoreCase(url, "https:");
	}

	bool IsInsecureRedirect(StringView currentUrl, StringView location)
	{
		if (!IsHttpsUrl(currentUrl.trimmedPrefix())) {
			return false;
		}
		StringView target = location.trimmed();
		// A scheme starts with a letter, so "/path" and "//host/path" are relative and keep the
		// current HTTPS scheme.
		if (target.empty() || !IsAsciiLetter(target.front())) {
			return false;
		}
		for (const char* p = target.begin(); p != target.end(); p++) {
			if (*p == ':') {
				return StringUtils::equalsIgnoreCase(target.prefix(std::size_t(p - target.begin())), "http");
			}
			if (!IsSchemeCharacter(*p)) {
				return false;
			}
		}
		return false;
	}
}
