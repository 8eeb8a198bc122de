#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Zelk2
{
	/**
		Asks the update service whether a newer version of the program exists: one GET of
		"<endpoint>/downloads/games/zelk2/updates?v=<version>&d=<device description>", answered with a
		version text in the body. The endpoint (scheme and host) is a setting: the build's
		ZELK2_UPDATE_ENDPOINT, replaced with SetEndpoint(); an empty endpoint disables the check.
		Runs synchronously on the calling thread (the start-up thread), never on the main thread.
	*/
	class UpdateCheck
	{
	public:
		/** The path of the service below its endpoint. */
		static constexpr Haxel::Containers::StringView ServicePath = "/downloads/games/zelk2/updates";
		/**
			The longest answer that is kept: a version text is a few bytes, and the answer ends up on
			screen, so a larger body fails the request instead of being stored and shown.
		*/
		static constexpr std::int64_t MaxAnswerSize = 64;

		UpdateCheck() = delete;

		/** Replaces the endpoint, such as "https://updates.example.org"; empty disables the check. Set before the start-up thread runs. */
		static void SetEndpoint(Haxel::Containers::StringView endpoint);
		static Haxel::Containers::String GetEndpoint();

		/** The address of one check, with this build's version and the device description. */
		static Haxel::Containers::String GetRequestUrl(Haxel::Containers::StringView endpoint, Haxel::Containers::StringView deviceDescription);

		/**
			Runs the check and returns the answer's text, unchanged, when it names a version above this
			build's; otherwise (an equal or older version, no version, a failed request) an empty text.
			A failed request logs "Failed to check for updates: {}" at the Warning level.
		*/
		static Haxel::Containers::String Run();

		/** True when `answer` parses to a version above this build's. */
		static bool IsNewer(Haxel::Containers::StringView answer) noexcept;
	};
}
