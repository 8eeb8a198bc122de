// The credits: the automatic scrolling from below the panel, its rewind and rest, keys and touches
// ending it, the web address opened only while in view (by a fake opener on PATH), leaving by Menu
// or a tap at the top, flicks that bounce and slow down, the compact size of low views, and the
// translator lines of the catalogs found in the content and the cache.

#include "MenuTestSupport.h"

#include "../../ContentTestSupport.h"

#include <Support/MoCatalogWriter.h>
#include <Support/TestSupport.h>

#include <Shared/IO/FileStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/I18n.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/ProjectAddress.h>
#include <Zelk2/UI/Font.h>
#include <Zelk2/UI/Menu/AboutSection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using Testing::str;
using Zelk2::UI::Font;
using Zelk2::UI::Menu::AboutSection;

namespace
{
	// Reads the shipped small font through a buffered file stream. It returns null when the file
	// can't be parsed, so a test that depends on real glyphs asserts that the pointer is set
	// before going on.
	std::unique_ptr<Font> shippedFont()
	{
		const std::string path = std::string(ZELK2_CONTENT_DIR) + "/Animations/UI/font_small.font";
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::FileStream>(Testing::view(path), Haxel::IO::FileAccess::Read, 8192);
		// ReadFile gets a bare pointer to these 256 entries, so the vector has to live until the
		// call returns. Every entry has the same value, which leaves the glyphs untinted.
		std::vector<std::uint32_t> palette(256, 0xFFFFFFFF);
		Font::FileContent content;
		if (!Font::ReadFile(stream, Testing::view(path), palette.data(), content)) {
			return nullptr;
		}
		return std::make_unique<Font>(std::move(content));
	}

	// Builds an event for one finger. The coordinates are fractions of the view, not pixels, so
	// callers divide a pixel position by the view height first. The pointer's id and actionIndex
	// are both 3 so that they name the same finger.
	Vorn::TouchEvent touch(Vorn::TouchEventType type, float x, float y)
	{
		Vorn::TouchEvent event;
		event.type = type;
		event.count = (type == Vorn::TouchEventType::Up ? 0 : 1);
		event.actionIndex = 3;
		event.pointers[0] = {3, x, y, 1.0f};
		if (type == Vorn::TouchEventType::Up) {
			event.count = 1;
		}
		return event;
	}

	/** A fake "xdg-open" first on PATH, writing each address it is given into a file. */
	class FakeOpener
	{
	public:
		// The old PATH is copied in the initializer, before the body changes the variable, so that
		// the destructor can put it back.
		FakeOpener() : _path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "")
		{
			// The script appends one line per call, so repeated openings add up in order and none
			// overwrites an earlier one.
			Testing::WriteFile(_folder.file("xdg-open"), "#!/bin/sh\necho \"$1\" >> \"" + _folder.file("opened") + "\"\n");
			// The script is found through PATH only if it may be executed, and a freshly written
			// file need not have that permission.
			std::filesystem::permissions(_folder.file("xdg-open"), std::filesystem::perms::owner_all);
			::setenv("PATH", (_folder.path() + ":" + _path).c_str(), 1);
		}
		// The body runs before the members are destroyed, so PATH stops naming the folder while
		// _folder still exists.
		~FakeOpener()
		{
			::setenv("PATH", _path.c_str(), 1);
		}
		/** What was opened, once `lines` addresses arrived (the opener runs on its own). */
		std::string opened(std::size_t lines)
		{
			// Polls the file until it holds at least the wanted number of lines and then returns
			// its whole text, including surplus lines that have arrived. After 20 seconds it gives
			// up and returns an empty string, which makes the caller's comparison fail instead of
			// hanging.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (std::chrono::steady_clock::now() < deadline) {
				const std::string text = Testing::PathExists(_folder.file("opened")) ? Testing::ReadFile(_folder.file("opened")) : "";
				if (Testing::SplitLines(text).size() >= lines) {
					return text;
				}
				std::this_thread::yield();
			}
			return {};
		}

	private:
		Testing::TempDir _folder;
		std::string _path;
	};

	// Shows the section in a test container and drives it frame by frame. The section borrows the
	// font by raw pointer, so the fixture has to drop its sections before the font goes.
	class AboutSectionTest : public ::testing::Test
	{
	protected:
		AboutSectionTest()
		{
			Zelk2::ContentResolver::Get().SetHeadless(true);
			_font = shippedFont();
		}
		~AboutSectionTest() override
		{
			// Members are destroyed in reverse order, _font before container. Without this call
			// the sections would outlive the font they point to.
			container.clearSections();
			// The project address is global state, and an address left over would change the text
			// that the next test lays out.
			Zelk2::SetProjectAddress({});
		}

		// Hands a new section to the container and returns a borrowed pointer, valid until the
		// container drops that section. The layout is computed from container.viewSize, so a test
		// that wants another size sets it before calling this.
		AboutSection* show()
		{
			container.ComputeUiViewSize(container.viewSize);
			auto section = std::make_unique<AboutSection>();
			section->SetFont(_font.get());
			// The pointer has to be taken before the move, which leaves the unique_ptr empty.
			AboutSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			// The first drawing lays the text out.
			raw->OnDrawClipped(nullptr);
			return raw;
		}

		/** One frame: the update, then the clipped drawing that applies the limits. */
		void frame(AboutSection* section, std::int32_t count = 1)
		{
			for (std::int32_t i = 0; i < count; i++) {
				container.frame();
				section->OnDrawClipped(nullptr);
			}
		}

		// The height the text scrolls through. Both the end of the scrolling and the resting place
		// are measured from it.
		float visibleHeight()
		{
			const Vorn::Recti bounds = container.GetContentBounds();
			return float(bounds.H - 44);
		}

		ContentTesting::ContentFolder _content;
		MenuTesting::TestContainer container;
		std::unique_ptr<Font> _font;
	};
}

TEST_F(AboutSectionTest, TheTextRisesFromBelowThePanelRewindsAtItsEndAndRestsNearTheTop)
{
	ASSERT_NE(_font, nullptr);
	AboutSection* section = show();
	EXPECT_EQ(section->GetScrollOffset(), 0.0f);
	EXPECT_GT(section->GetTextBlock().GetHeight(), 300);
	frame(section, 10);
	// The automatic scrolling advances 0.4 a frame, so ten frames give 4.0.
	EXPECT_NEAR(section->GetScrollOffset(), 4.0f, 1e-4f);

	// Past its end the text runs back at 16 a frame and rests 16 pixels below the panel's top.
	const float end = visibleHeight() + float(section->GetTextBlock().GetHeight());
	section->SetScroll(end + 5.0f, 0.0f, 0);
	// The drawing applies the limit: 5 pixels too far is cut back to the end exactly. The update
	// in the next frame then starts the rewind from there.
	section->OnDrawClipped(nullptr);
	EXPECT_EQ(section->GetScrollOffset(), end);
	frame(section);
	EXPECT_EQ(section->GetScrollOffset(), end - 16.0f);
	// At 16 a frame, 1000 frames cover 16000 pixels, far more than the way back needs. The surplus
	// frames show that the text stays where it came to rest.
	frame(section, 1000);
	EXPECT_EQ(section->GetScrollOffset(), visibleHeight() - 16.0f);
	EXPECT_FALSE(section->IsAutoScrolling());
}

TEST_F(AboutSectionTest, KeysAndTouchesEndTheAutomaticScrolling)
{
	for (Vorn::KeySym key : {Vorn::KeySym::UP, Vorn::KeySym::DOWN}) {
		AboutSection* section = show();
		// Starting at 100 leaves room to move both ways, so neither limit interferes with the sums
		// below.
		section->SetScroll(100.0f, 0.0f, 0);
		container.hold(key);
		frame(section, 3);
		container.hold(key, false);
		EXPECT_FALSE(section->IsAutoScrolling());
		// 0.16, 0.32 and 0.48 a frame.
		EXPECT_NEAR(section->GetScrollOffset(), key == Vorn::KeySym::UP ? 100.0f - 0.96f : 100.0f + 0.96f, 1e-4f);
		// With the key released, five frames of automatic scrolling would add 2.0, so an unchanged
		// offset shows that it has really ended.
		frame(section, 5);
		EXPECT_NEAR(section->GetScrollOffset(), key == Vorn::KeySym::UP ? 100.0f - 0.96f : 100.0f + 0.96f, 1e-4f) << "it stays";
		container.clearSections();
	}
	AboutSection* section = show();
	// A touch going down is enough by itself; no movement and no frame is needed.
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 0.5f, 0.5f), container.viewSize);
	EXPECT_FALSE(section->IsAutoScrolling());
}

TEST_F(AboutSectionTest, FireOpensTheAddressOnlyWhileItIsInView)
{
	FakeOpener opener;
	Zelk2::SetProjectAddress("https://zelk.example/project");
	// Both limits are exclusive: 40 and 400 open nothing, while half a pixel inside either of them
	// does.
	const struct
	{
		float offset;
		bool opens;
	} cases[] = {{40.0f, false}, {40.5f, true}, {399.5f, true}, {400.0f, false}};
	std::size_t opened = 0;
	for (const auto& c : cases) {
		AboutSection* section = show();
		section->SetScroll(c.offset, 0.0f, 0);
		container.sounds.clear();
		container.tap(Vorn::KeySym::RETURN);
		// The sound is recorded in the test's own process, so it tells at once whether the address
		// was opened. The opener's file is filled by another process and is read after the loop.
		EXPECT_EQ(container.sounds.size(), c.opens ? 1u : 0u) << c.offset;
		opened += (c.opens ? 1 : 0);
		container.clearSections();
	}
	// Two of the four cases open the address, so the call waits for two lines and expects the same
	// address twice.
	EXPECT_EQ(opener.opened(opened), "https://zelk.example/project\nhttps://zelk.example/project\n");

	// Without an address of the build nothing is opened.
	Zelk2::SetProjectAddress({});
	// The address is cleared before the section is shown because the text is laid out with or
	// without its line at that point.
	AboutSection* section = show();
	// The loop above opened the address at offsets on both sides of 100, so here the missing
	// address is what prevents it.
	section->SetScroll(100.0f, 0.0f, 0);
	container.sounds.clear();
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_TRUE(container.sounds.empty());
	EXPECT_EQ(str(section->GetTextBlock().GetText()).find("visit the official website"), std::string::npos);
	// Drawings recorded so far are dropped, so the loop below looks at a single drawing.
	container.elements.clear();
	section->OnDrawClipped(nullptr);
	for (const MenuTesting::DrawnElement& element : container.elements) {
		EXPECT_NE(element.z, 600) << "no highlight marks a line that is not there";
	}
}

TEST_F(AboutSectionTest, TheAddressLineIsHighlightedBelowTheDescription)
{
	Zelk2::SetProjectAddress("https://zelk.example/");
	AboutSection* section = show();
	section->SetScroll(100.0f, 0.0f, 0);
	container.elements.clear();
	section->OnDrawClipped(nullptr);
	const Vorn::Recti bounds = container.GetContentBounds();
	// The text's top edge lies at this bottom line minus the scroll offset. At offset 100 the
	// highlight is therefore expected at bottom - 100, plus the description's height, plus 16
	// pixels.
	const float bottom = float(bounds.Y + bounds.H - 42);
	// Counting the matches keeps the loop from passing when no highlight was drawn at all.
	std::size_t highlights = 0;
	for (const MenuTesting::DrawnElement& element : container.elements) {
		if (element.z == 600) {
			highlights++;
			EXPECT_EQ(element.state, 5u);
			EXPECT_EQ(element.y, bottom - 100.0f + float(section->GetDescriptionBlock().GetHeight()) + 16.0f);
		}
	}
	EXPECT_EQ(highlights, 1u);
}

TEST_F(AboutSectionTest, TapsLeaveAtTheTopAndOpenTheAddressLowerDown)
{
	FakeOpener opener;
	Zelk2::SetProjectAddress("https://zelk.example/");
	// Heights in pixels from the view's top: 70 leaves, 130 hits the address line at scroll offset
	// 200, and 100 lies between the two and does neither.
	const struct
	{
		float y;
		bool leaves;
		bool opens;
	} cases[] = {{70.0f, true, false}, {100.0f, false, false}, {130.0f, false, true}};
	for (const auto& c : cases) {
		AboutSection* section = show();
		section->SetScroll(200.0f, 0.0f, 0);
		container.sounds.clear();
		const float y = c.y / float(container.viewSize.Y);
		section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 0.5f, y), container.viewSize);
		// Leaving happens on the touch going down. The container has then given up the section, so
		// the pointer must not be used for the release.
		if (!c.leaves) {
			section->OnTouchEvent(touch(Vorn::TouchEventType::Up, 0.5f, y), container.viewSize);
		}
		EXPECT_EQ(container.GetCurrentSection() == nullptr, c.leaves) << c.y;
		EXPECT_EQ(container.sounds.size(), (c.leaves || c.opens) ? 1u : 0u) << c.y;
		container.clearSections();
	}
	EXPECT_EQ(opener.opened(1), "https://zelk.example/\n");
}

TEST_F(AboutSectionTest, AFlickBouncesAtAFifthAndSlowsBy28AFrame)
{
	AboutSection* section = show();
	section->SetScroll(100.0f, 0.0f, 0);
	const float h = float(container.viewSize.Y);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Down, 0.5f, 200.0f / h), container.viewSize);
	// The finger moves up by 10 pixels, which raises the offset from 100 to 110 and gives a speed
	// of 500.
	section->OnTouchEvent(touch(Vorn::TouchEventType::Move, 0.5f, 190.0f / h), container.viewSize);
	EXPECT_NEAR(section->GetScrollOffset(), 110.0f, 1e-3f) << "the text follows the finger";
	EXPECT_NEAR(section->GetScrollSpeed(), 500.0f, 1e-2f);
	section->OnTouchEvent(touch(Vorn::TouchEventType::Up, 0.5f, 190.0f / h), container.viewSize);
	// The speed was checked with a tolerance above, so its actual value is kept here for the exact
	// comparison after one frame.
	const float speed = section->GetScrollSpeed();
	frame(section);
	// A frame moves the text by 0.004 of its speed: 500 gives 2 pixels, from 110 to 112. The move
	// uses the speed from before the slowdown, as 472 would give only 1.888.
	EXPECT_NEAR(section->GetScrollOffset(), 112.0f, 1e-2f);
	EXPECT_EQ(section->GetScrollSpeed(), speed - 28.000002f);

	// At speed 1000 the text would move 4 pixels, from 1 to -3. It is stopped at 0, the speed
	// falls to a fifth, 200, and the same frame's slowdown leaves about 172.
	section->SetScroll(1.0f, 1000.0f, -1);
	container.frame();
	EXPECT_EQ(section->GetScrollOffset(), 0.0f);
	EXPECT_EQ(section->GetScrollSpeed(), 200.0f - 28.000002f);
	container.frame();
	EXPECT_GT(section->GetScrollOffset(), 0.0f) << "it bounced upwards";
}

TEST_F(AboutSectionTest, LowViewsDrawSmallerWithNarrowerMargins)
{
	// 299 and 300 are the two sides of the limit. The reduction is the total taken off the content
	// width, so the smaller scale also gets the wider share of the panel.
	const struct
	{
		std::int32_t height;
		float scale;
		std::int32_t reduction;
	} cases[] = {{299, 0.7f, 48}, {300, 0.8f, 120}};
	for (const auto& c : cases) {
		// The size has to change before show(), which computes the layout from it.
		container.viewSize = Vorn::Vector2i(640, c.height);
		AboutSection* section = show();
		section->OnDrawClipped(nullptr);
		EXPECT_EQ(section->GetTextBlock().GetDefaultScale(), c.scale) << c.height;
		EXPECT_EQ(section->GetTextBlock().GetProposedWidth(), float(container.GetContentBounds().W - c.reduction)) << c.height;
		container.clearSections();
	}
}

TEST_F(AboutSectionTest, ACatalogInTheContentAndTheCacheGivesTwoTranslatorLinesAndTheLanguageStays)
{
	// The header is the entry with the empty key. The spaces around the team's name must be gone
	// in the credits, and the translation of "About" would reveal a catalog that replaced the
	// interface's own.
	const std::string catalog = Testing::WriteMoCatalog({{"", "Project-Id-Version: x\nLanguage-Team:  Zelk Team \nPlural-Forms: nplurals=2;\n"}, {"About", "Über"}});
	Testing::KeepFuzzSeed("MoCatalogFuzzer", catalog);
	_content.WriteContent("Translations/de.mo", catalog);
	_content.Write("Translations/de.mo", catalog);
	// These files lie beside the good catalog while the folder is searched: a long name, an empty
	// team, and a text file that is no catalog.
	_content.Write("Translations/toolong.mo", catalog);
	_content.Write("Translations/xx.mo", Testing::WriteMoCatalog({{"", "Language-Team:\n"}}));
	_content.Write("Translations/readme.txt", "Language-Team: no");
	// Read before the section is shown, because showing it reads the catalogs.
	const std::string before = str(Vorn::I18n::Get().GetTranslation("About"));

	AboutSection* section = show();
	const std::string text = str(section->GetTextBlock().GetText());
	const std::string line = "\f[c:#707070]Zelk Team\f[/c]  \f[h:86](Deutsch)\f[/h]\n";
	const std::size_t first = text.find(line);
	// The searches below start one past this position, so they mean something only if the line was
	// found.
	ASSERT_NE(first, std::string::npos) << text;
	EXPECT_NE(text.find(line, first + 1), std::string::npos) << "once per folder";
	// A third search starting after the second match finds nothing, which makes it exactly two
	// lines.
	EXPECT_EQ(text.find(line, text.find(line, first + 1) + 1), std::string::npos);
	EXPECT_EQ(str(Vorn::I18n::Get().GetTranslation("About")), before) << "the interface keeps its language";
	EXPECT_NE(text.find("libopenmpt"), std::string::npos) << "the libraries are named";
}

// The function advances the cursor and lowers the remaining room through references. A line that
// doesn't fit must leave both untouched, so that no half line or open formatting tag is written.
TEST(AppendTranslatorLineTest, OnlyALineThatFitsIsWritten)
{
	Vorn::I18n catalog;
	const std::string bytes = Testing::WriteMoCatalog({{"", "Language-Team: Team\n"}});
	ASSERT_TRUE(catalog.LoadFromFile(std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size())), "xx.mo"));
	const std::string expected = "\f[c:#707070]Team\f[/c]\n";
	char buffer[64];
	// The line needs one byte more than its own length: room equal to its length writes nothing,
	// and one byte more writes it and leaves 1.
	for (std::size_t room : {expected.size(), expected.size() + 1}) {
		char* cursor = buffer;
		std::size_t remaining = room;
		Zelk2::UI::Menu::AppendTranslatorLine(catalog, "zz", cursor, remaining);
		const bool fits = (room > expected.size());
		// The string is taken from the cursor's movement, so an unmoved cursor reads as empty
		// whatever the uninitialized buffer holds.
		EXPECT_EQ(std::string(buffer, std::size_t(cursor - buffer)), fits ? expected : "") << room;
		EXPECT_EQ(remaining, fits ? 1u : room);
	}
}
