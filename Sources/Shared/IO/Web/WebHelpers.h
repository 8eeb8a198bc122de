#pragma once

// Text rules of the web requests that need no transfer library: reading a server's suggested file
// name, masking credentials before text reaches a log, and recognising a redirect that would leave
// HTTPS for plain HTTP.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

namespace Haxel::IO::Implementation
{
	/** The result of reading a "Content-Disposition" value. */
	struct ContentDisposition
	{
		/** The text before the first ';', trimmed ("attachment", "inline", ...). */
		Containers::String Type;
		/** The last "filename" parameter, unquoted and unescaped; empty when absent. */
		Containers::String FileName;
	};

	/**
		Reads a "Content-Disposition" value: the type, then parameters separated by ';', each a name up
		to '=' or ';' and a value up to the next ';' outside double quotes. Quotes are dropped, a
		backslash takes the next character literally, names and values are trimmed; parameters with an
		empty name are ignored and a later "filename" replaces an earlier one.
	*/
	ContentDisposition ParseContentDisposition(Containers::StringView value);

	/**
		A name that is safe to use as a file name inside a folder the caller chose: the text after the
		last '/' or '\\', without control characters, surrounding white space and leading dots. Empty
		when nothing remains (".", "..", "/" and the like).
	*/
	Containers::String SanitizeFileName(Containers::StringView name);

	/** The last segment of a URL's path: the URL cut at '?' or '#', trailing '/' removed, then the text after the last '/'. */
	Containers::StringView GetUrlFileName(Containers::StringView url);

	/**
		Text as it may appear in a log: the user name and password of every URL ("scheme://user:pass@")
		become "***", and the value of an "Authorization" or "Proxy-Authorization" header line becomes
		"***".
	*/
	Containers::String MaskCredentials(Containers::StringView text);

	/**
		What of a URL may appear in a log: its scheme and host with the port ("https://host:443"), without
		user name, password, path, query and fragment, which can hold secrets (a webhook's token is part
		of its path). Text without "://" is kept only up to its first '/', '?' or '#'.
	*/
	Containers::String GetUrlOrigin(Containers::StringView url);

	/** True when the URL's scheme is "https" (in any letter case). */
	bool IsHttpsUrl(Containers::StringView url);

	/**
		True when a redirect from `currentUrl` to `location` (a "Location" header value, absolute or
		relative) would go from HTTPS to plain HTTP.
	*/
	bool IsInsecureRedirect(Containers::StringView currentUrl, Containers::StringView location);
}
