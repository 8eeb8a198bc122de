// The canvas, the shipped fonts and the control scheme in the real program, in both builds: a test
// screen takes the place of the main menu once the start-up has settled. It draws solid, textured,
// paletted, clipped and turned quads, which must equal a picture the test paints, and tagged text
// in both fonts, which must look the same in the two builds; and it reports each frame which menu
// actions the keys and the virtual gamepad pushed through SDL give.

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Application.h>
#include <Vorn/Base/BitArray.h>
#include <Vorn/Graphics/IGfxDevice.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Input/IInputManager.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/UI/Canvas.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/Font.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Testing::rgb;
using Vorn::Colorf;
using Vorn::Vector2f;
using Vorn::Vector4f;
using Zelk2::PlayerAction;

namespace
{
	constexpr const char* ActionNames[] = {"Left", "Right", "Up", "Down", "Buttstomp", "Fire", "Jump", "Run", "ChangeWeapon", "Menu", "Console"};

	/** Index i is (i, 2i, 3i) with a few chosen colours: what the quads and the fonts are drawn through. */
	std::vector<std::uint32_t> screenPalette()
	{
		std::vector<std::uint32_t> colors(256);
		for (std::uint32_t i = 1; i < 256; i++) {
			colors[i] = (i & 0xFF) | ((2 * i) & 0xFF) << 8 | ((3 * i) & 0xFF) << 16 | 0xFF000000u;
		}
		colors[5] = rgb(200, 40, 20);
		colors[10] = rgb(20, 200, 40);
		colors[20] = rgb(40, 20, 200);
		colors[40] = rgb(220, 220, 30);
		return colors;
	}

	/** The 4 × 4 picture the textured quads show: a colour per texel. */
	std::uint32_t texel(std::int32_t x, std::int32_t y)
	{
		return rgb(std::uint8_t(40 + 60 * x), std::uint8_t(40 + 60 * y), std::uint8_t(200 - 40 * (x + y)));
	}

	/** The quads of the screen, painted as they must look: 4 × 4 texels at 4 pixels each. */
	void paintTexture(DriverImage& image, std::int32_t x0, std::int32_t y0, std::int32_t clipLeft = 0)
	{
		for (std::int32_t y = 0; y < 16; y++) {
			for (std::int32_t x = std::max(clipLeft, 0); x < 16; x++) {
				image.fill(x0 + x, y0 + y, x0 + x + 1, y0 + y + 1, texel(x / 4, y / 4));
			}
		}
	}

	DriverImage paintQuads(std::int32_t width, std::int32_t height)
	{
		DriverImage image(width, height, rgb(0, 0, 0));
		image.fill(10, 10, 50, 30, rgb(230, 40, 40));
		// Blue at half alpha over black.
		image.fill(60, 10, 100, 30, rgb(0, 0, 128));
		paintTexture(image, 110, 10);
		// The index texture through the palette: 5, 10 / 20, 40 in 2 × 2 texels of 8 pixels.
		image.fill(140, 10, 148, 18, rgb(200, 40, 20));
		image.fill(148, 10, 156, 18, rgb(20, 200, 40));
		image.fill(140, 18, 148, 26, rgb(40, 20, 200));
		image.fill(148, 18, 156, 26, rgb(220, 220, 30));
		// Clipped to x >= 170: the quad at 160 keeps its right 6 columns, with the texture cut alike.
		paintTexture(image, 160, 10, 10);
		// Turned by 0.005, too little to count: drawn and clipped as unturned.
		paintTexture(image, 190, 10);
		return image;
	}

	/** The screen that replaces the main menu: one canvas on the window's own scene root. */
	class TestScreen final : public Zelk2::IScreenHandler
	{
	public:
		explicit TestScreen(DriverContext& context) : _context(context), _keys(228)
		{
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			const std::vector<std::uint32_t> palette = screenPalette();
			resolver.ApplyBasePalette(palette.data());
			_small = resolver.RequestFont(0);
			_medium = resolver.RequestFont(1);

			_picture = std::make_unique<Vorn::Texture>();
			std::uint32_t pixels[16];
			for (std::int32_t i = 0; i < 16; i++) {
				pixels[i] = texel(i % 4, i / 4);
			}
			(void)_picture->Initialize("picture", Vorn::PixelFormat::RGBA8, 4, 4);
			(void)_picture->UploadSubImage(pixels, 0, 0, 4, 4);
			_picture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			_picture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			const std::uint8_t indices[4] = {5, 10, 20, 40};
			(void)Zelk2::ContentResolver::CreateIndexedTexture(_indices, "indices", indices, 2, 2, 1, false);
			if (_indices != nullptr) {
				_indices->SetMinFiltering(Vorn::SamplerFilter::Nearest);
				_indices->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			}
			_canvas.screen = this;
			_canvas.SetParent(Vorn::GetApplication().GetRootNode());
		}

		~TestScreen() override
		{
			_canvas.RemoveFromParent();
		}

		Vorn::Vector2i GetViewSize() override
		{
			const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice();
			return (device != nullptr ? Vorn::Vector2i(device->drawableWidth(), device->drawableHeight()) : Vorn::Vector2i());
		}

		void OnBeginFrame() override
		{
			const Zelk2::UI::ControlScheme::GamepadState* pads[Zelk2::UI::ControlScheme::MaxGamepads] = {};
			std::int32_t count = 0;
			if (const Vorn::IInputManager* input = Vorn::GetApplication().GetInputManager()) {
				count = Zelk2::UI::ControlScheme::CollectGamepads(*input, pads);
			}
			const std::uint32_t actions = Zelk2::UI::ControlScheme::FetchPressedActions(_keys, pads, count);
			std::string words;
			for (std::uint32_t a = 0; a < Zelk2::UI::ControlScheme::MenuActionsCount; a++) {
				if ((actions & (1u << a)) != 0) {
					words += (words.empty() ? "" : " ") + std::string(ActionNames[a]);
				}
			}
			_context.report("actions " + (words.empty() ? std::string("-") : words));
		}

		void OnKeyPressed(const Vorn::KeyboardEvent& event) override
		{
			_keys.set(std::uint64_t(event.sym), true);
		}

		void OnKeyReleased(const Vorn::KeyboardEvent& event) override
		{
			_keys.set(std::uint64_t(event.sym), false);
		}

		void Draw(Zelk2::UI::Canvas& canvas)
		{
			const Vorn::Vector2i view = GetViewSize();
			canvas.DrawSolid(Vector2f(0, 0), 0, Vector2f(float(view.X), float(view.Y)), Colorf(0, 0, 0, 1));
			canvas.DrawSolid(Vector2f(10, 10), 10, Vector2f(40, 20), Colorf(230.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1));
			canvas.DrawSolid(Vector2f(60, 10), 10, Vector2f(40, 20), Colorf(0, 0, 1, 0.5f));
			canvas.DrawPalettedTexture(*_picture, Vector2f(110, 10), 10, Vector2f(16, 16), Vector4f(1, 0, 1, 0), Colorf());
			if (_indices != nullptr) {
				canvas.DrawPalettedTexture(*_indices, Vector2f(140, 10), 10, Vector2f(16, 16), Vector4f(1, 0, 1, 0), Colorf(), false, 0);
			}
			canvas.ClipRect = Vorn::Rectf(170, 0, 100, 100);
			canvas.DrawPalettedTexture(*_picture, Vector2f(160, 10), 10, Vector2f(16, 16), Vector4f(1, 0, 1, 0), Colorf());
			canvas.ClipRect = Vorn::Rectf();
			canvas.DrawPalettedTextureRotated(*_picture, Vector2f(190, 10), 10, Vector2f(16, 16), Vector4f(1, 0, 1, 0), 0.005f, Colorf());
			// Drawn whole and turned: compared between the builds only.
			canvas.DrawPalettedTextureRotated(*_picture, Vector2f(230, 60), 10, Vector2f(32, 32), Vector4f(1, 0, 1, 0), 0.5f, Colorf());

			std::int32_t charOffset = 0;
			if (_small != nullptr) {
				_small->DrawString(&canvas, "Zelk\xc2\xb2 \f[c:#d0705d]Solvane\f[/c] \xe2\x84\xa2 \xe2\x88\x9e \xe2\x80\xba \xc2\xb7 \xe2\x81\xba \xe2\x94\x82 \xc3\x97 \xee\x80\x80",
					charOffset, 10, 120, 100, Zelk2::UI::Alignment::TopLeft, Zelk2::UI::Font::DefaultColor);
				_small->DrawString(&canvas, "\xc3\x81rv\xc3\xadzt\xc5\xb1r\xc5\x91 t\xc3\xbck\xc3\xb6rf\xc3\xbar\xc3\xb3g\xc3\xa9p \xc5\x81\xc3\xb3" "d\xc5\xba", charOffset, 360, 150, 100,
					Zelk2::UI::Alignment::Center, Zelk2::UI::Font::RandomColor, 0.9f);
				_small->DrawString(&canvas, "\f[w:50]narrow\f[/w] right\nsecond line", charOffset, 700, 200, 100, Zelk2::UI::Alignment::TopRight,
					Colorf(0.46f, 0.46f, 0.46f, 0.5f));
			}
			if (_medium != nullptr) {
				_medium->DrawString(&canvas, "Medium \f[c:#707070]tagged\f[/c] \xc3\x86\xc3\x98\xc3\x85", charOffset, 10, 260, 100,
					Zelk2::UI::Alignment::TopLeft, Zelk2::UI::Font::DefaultColor);
				_medium->DrawString(&canvas, "Shadow", charOffset, 12, 322, 90, Zelk2::UI::Alignment::TopLeft, Colorf(0, 0, 0, 0.29f));
				_medium->DrawString(&canvas, "Shadow", charOffset, 10, 320, 100, Zelk2::UI::Alignment::TopLeft, Zelk2::UI::Font::DefaultColor);
			}
		}

	private:
		class ScreenCanvas final : public Zelk2::UI::Canvas
		{
		public:
			bool OnDraw(Vorn::RenderQueue& queue) override
			{
				Canvas::OnDraw(queue);
				ViewSize = screen->GetViewSize();
				screen->Draw(*this);
				return false;
			}

			TestScreen* screen = nullptr;
		};

		DriverContext& _context;
		Vorn::BitArray _keys;
		Zelk2::UI::Font* _small = nullptr;
		Zelk2::UI::Font* _medium = nullptr;
		std::unique_ptr<Vorn::Texture> _picture;
		std::unique_ptr<Vorn::Texture> _indices;
		ScreenCanvas _canvas;
	};

	/** The reported action words with the frames without any left out and repeats folded. */
	std::vector<std::string> actionWords(const std::vector<std::string>& reports)
	{
		std::vector<std::string> words;
		std::string previous = "-";
		for (const std::string& line : reports) {
			if (line.rfind("actions ", 0) != 0) {
				continue;
			}
			const std::string current = line.substr(8);
			if (current != previous && current != "-") {
				words.push_back(current);
			}
			previous = current;
		}
		return words;
	}
}

TEST(CanvasScreenTest, QuadsTextAndInputLookAndActAsTheyMustInTheProgram)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver driver;
	std::int32_t installed = -1;
	std::int32_t pad = -1;
	const Testing::ProgramDriver::Result result = driver.run([&](DriverContext& context) {
		GameEventHandler& root = context.root();
		if (installed < 0) {
			// Once the start-up check has ended and the main menu is up, nothing replaces the screen any more.
			const auto& current = root.GetCurrentHandler();
			if ((root.GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) != 0 && current != nullptr &&
				current->As<Zelk2::UI::Menu::MainMenu>() != nullptr) {
				root.SetCurrentHandler(Zelk2::IScreenHandler::Create<TestScreen>(context));
				installed = context.frame();
			}
			return;
		}
		switch (context.frame() - installed) {
			case 3: context.capture("canvas"); break;
			case 5: context.pressKey(SDLK_w); break;
			case 7: context.releaseKey(SDLK_w); break;
			case 9: context.pressKey(SDLK_RETURN); break;
			case 11: context.releaseKey(SDLK_RETURN); break;
			case 13: context.pressKey(SDLK_KP_ENTER); break;
			case 15: context.releaseKey(SDLK_KP_ENTER); break;
			case 17: context.pressKey(SDLK_SPACE); break;
			case 19: context.releaseKey(SDLK_SPACE); break;
			case 21: context.pressKey(SDLK_DELETE); break;
			case 23: context.releaseKey(SDLK_DELETE); break;
			case 25: pad = context.attachGamepad(); break;
			case 28: context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_A, true); break;
			case 30: context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_A, false); break;
			case 32: context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_B, true); break;
			case 34: context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_B, false); break;
			case 36: context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_Y, true); break;
			case 38: context.gamepadButton(pad, SDL_CONTROLLER_BUTTON_Y, false); break;
			case 40: context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0.39f); break;
			case 42: context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0.40f); break;
			case 44: context.gamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0.0f); break;
			case 46: context.quit(); break;
			default: break;
		}
	});
	ASSERT_TRUE(result.succeeded()) << result.describe();
	ASSERT_FALSE(result.hitFrameLimit) << result.describe();

	EXPECT_EQ(actionWords(result.reports),
		(std::vector<std::string>{"Up", "Fire", "Fire", "Fire", "ChangeWeapon", "Fire", "Menu", "ChangeWeapon", "Down Buttstomp"}))
		<< result.describe();

	auto found = result.captures.find("canvas");
	ASSERT_NE(found, result.captures.end()) << result.describe();
	const DriverImage& frame = found->second;
	ASSERT_GE(frame.width, 300);
	ASSERT_GE(frame.height, 100);
	const DriverImage quads = frame.crop(0, 0, 240, 40);
	EXPECT_EQ(Testing::CompareFrames(quads, paintQuads(240, 40), "CanvasScreenTest.quads", 1), 0u);
	const std::string other = Testing::CompareWithOtherBuild(frame, "CanvasScreenTest.frame");
	EXPECT_TRUE(other.empty()) << other;
}
