#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

namespace Vorn
{
	/**
		What the program entry shows before anything starts: the colour logo on terminals that can
		show 24-bit colour, and the "--version" banner.
	*/
	class ProgramBanner
	{
	public:
		ProgramBanner() = delete;

		/** The notice under the title in the colour banner. */
		static constexpr const char MakerNotice[] = "Made by the Zelk\xc2\xb2 Solvane developers";

		/**
			True when a terminal of this TERM shows the logo: it names "truecolor", "24bit", "256color" or
			"rxvt-xpm". Null (no TERM) is false.
		*/
		static bool TerminalShowsLogo(const char* term);
		/**
			Eight lines of block characters in 24-bit colour, each ending with a reset and a newline. Only
			plain SGR sequences are used (no character repetition), so terminal multiplexers that pass
			colour through show it as well.
		*/
		static Haxel::Containers::StringView GetLogo();
		/** True when one of argv[1] to argv[argc - 1] is exactly "--version". */
		static bool HasVersionArgument(int argc, char** argv);
		/** The title and the version; with colours, indented under the logo and followed by the maker's notice. */
		static Haxel::Containers::String FormatVersion(bool withColors);

		/**
			Writes the logo to standard output when it is a terminal that TerminalShowsLogo() accepts.
			Returns whether it did, which is also whether the terminal shows colour.
		*/
		[[nodiscard]] static bool WriteLogoToTerminal();
		/** Writes FormatVersion(withColors) to standard output. */
		static void WriteVersion(bool withColors);
	};
}
