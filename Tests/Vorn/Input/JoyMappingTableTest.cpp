/*
 * Compares the built-in mapping table with the mappings SDL reports when its game-controller
 * subsystem is started here. The expected table is SDL's lines in order without their platform
 * key, then a quoted line if SDL lacks it, then the "xinput" and "hidapi" entries. The environment
 * variable is process-wide state that SDL reads too, so the fixture clears it around each test.
 */
#include <Vorn/Input/JoyMappingTable.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
	const std::string DualShockLine =
		"03008fe54c050000cc09000000006800,Sony DualShock 4,a:b0,b:b1,back:b4,dpdown:b12,dpleft:b13,dpright:b14,dpup:b11,guide:b5,leftshoulder:b9,leftstick:b7,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b10,rightstick:b8,righttrigger:a5,rightx:a2,righty:a3,start:b6,touchpad:b15,x:b2,y:b3";
	const std::string XInputLine =
		"xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b8,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,righttrigger:a5,rightx:a2,righty:a3,start:b7,x:b2,y:b3,";

	// Copies each entry by pointer and size, so no terminating zero is needed in the table.
	std::vector<std::string> builtIn()
	{
		std::vector<std::string> lines;
		for (const auto& line : Vorn::Implementation::GetBuiltInJoyMappings()) {
			lines.emplace_back(line.data(), line.size());
		}
		return lines;
	}

	/** SDL's own device lines for this platform, as SDL hands them out. */
	std::vector<std::string> sdlLines()
	{
		// If SDL cannot start, the list stays empty and the caller's ASSERT stops the test.
		std::vector<std::string> lines;
		if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
			return lines;
		}
		for (int i = 0; i < SDL_GameControllerNumMappings(); i++) {
			char* mapping = SDL_GameControllerMappingForIndex(i);
			// A null mapping still takes a place, so positions here match SDL's indexes. The
			// string belongs to the caller and goes back through SDL_free, which accepts null.
			lines.emplace_back(mapping != nullptr ? mapping : "");
			SDL_free(mapping);
		}
		SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
		return lines;
	}

	// Without a comma, find() gives npos and the whole line is returned.
	std::string guidOf(const std::string& line) { return line.substr(0, line.find(',')); }

	class JoyMappingTableTest : public ::testing::Test
	{
	protected:
		void SetUp() override { ::unsetenv("SDL_GAMECONTROLLERCONFIG"); }
		void TearDown() override { ::unsetenv("SDL_GAMECONTROLLERCONFIG"); }
	};
}

TEST_F(JoyMappingTableTest, TakesSdlsDatabaseThenOurLinesThenTheTaggedEntries)
{
	const std::vector<std::string> sdl = sdlLines();
	ASSERT_FALSE(sdl.empty()) << "SDL carries no game-controller database here";
	// Whether SDL knows this device depends on the installed SDL, so the expected size and tail
	// are worked out from this flag.
	bool sdlHasDualShock = false;
	for (const std::string& line : sdl) {
		sdlHasDualShock = sdlHasDualShock || guidOf(line) == guidOf(DualShockLine);
	}

	const std::vector<std::string> lines = builtIn();
	// Every SDL line (its "hidapi" entry included), the quoted line SDL lacks, and "xinput".
	EXPECT_EQ(lines.size(), sdl.size() + (sdlHasDualShock ? 0 : 1) + 1);
	// rfind(x, 0) == 0 is a prefix test: the SDL line must begin with the table's line. The last
	// two SDL lines are not compared by position.
	for (std::size_t i = 0; i + 2 < sdl.size() && i < lines.size(); i++) {
		// SDL's order is kept; only the platform key it adds is gone.
		EXPECT_EQ(sdl[i].rfind(lines[i], 0), 0u) << sdl[i];
	}
	for (const std::string& line : lines) {
		EXPECT_EQ(line.find("platform:"), std::string::npos) << line;
	}

	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(lines[lines.size() - 2], XInputLine);
	EXPECT_EQ(lines.back().rfind("hidapi,*,", 0), 0u) << lines.back();
	if (!sdlHasDualShock) {
		EXPECT_EQ(lines[lines.size() - 3], DualShockLine);
	}
}

TEST_F(JoyMappingTableTest, TheEnvironmentStaysOutOfTheTable)
{
	// The variable overrides the table later, through the mapping itself; SDL must not fold it in.
	const std::size_t plain = builtIn().size();
	::setenv("SDL_GAMECONTROLLERCONFIG", "03000000aa110000bb01000001000000,Env Only Pad,a:b0", 1);
	const std::vector<std::string> lines = builtIn();
	EXPECT_EQ(lines.size(), plain);
	for (const std::string& line : lines) {
		EXPECT_EQ(line.find("Env Only Pad"), std::string::npos);
	}
	// And SDL's hints are back as they were: SDL itself sees the variable again.
	ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
	// The entry came only from the variable, so finding it shows that SDL reads the variable once
	// more.
	bool seen = false;
	for (int i = 0; i < SDL_GameControllerNumMappings(); i++) {
		char* mapping = SDL_GameControllerMappingForIndex(i);
		seen = seen || (mapping != nullptr && std::string(mapping).find("Env Only Pad") != std::string::npos);
		SDL_free(mapping);
	}
	SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
	EXPECT_TRUE(seen);
}
