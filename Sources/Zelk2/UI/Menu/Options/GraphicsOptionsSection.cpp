/*
 * Builds the graphics page, applies its changes while the menu is open and draws the performance
 * figures over it. OnShow makes the list once; its callbacks change PreferencesCache, raise
 * _isDirty and, where the picture depends on the value, notify the container through _root. The
 * destructor saves once if the flag is up. OnUpdate prepares the detailed overlay before OnDraw
 * shows it, and both read the metrics preference each time, so a change in the list takes effect
 * without reopening the page.
 */
#include "Zelk2/UI/Menu/Options/GraphicsOptionsSection.h"

#include "Shared/Base/Format.h"
#include "Vorn/Application.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/FrameStatistics.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Options/RescaleModeSection.h"
#include "Zelk2/UI/Menu/Options/SafeAreaSection.h"
#include "Zelk2/UI/SafeArea.h"

#include <cmath>

using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The window's size when it leaves full screen. */
		constexpr std::int32_t WindowedWidth = 720;
		// Together with the width this gives a 16:9 window.
		constexpr std::int32_t WindowedHeight = 405;

		// The position is the stored value: ApplyProfilerSwitch, OnUpdate and OnDraw test for 2,
		// which is "Detailed", and OnDraw treats 0 as off.
		constexpr const char* MetricsTexts[] = {"Off", "Basic", "Detailed"};

		// Percentages for step(), which needs exactly five entries in ascending order.
		constexpr std::uint8_t RenderingSteps[] = {50, 60, 75, 85, 100};
		constexpr std::uint8_t LightingSteps[] = {12, 25, 50, 75, 100};

		/** Index of the first step at or above `value`, moved by `direction` and clamped to the table. */
		std::uint8_t step(const std::uint8_t (&steps)[5], std::uint8_t value, std::int32_t direction) noexcept
		{
			// The last step is the default, so a stored value above the fourth step, even one over
			// 100, lands on index 4.
			std::int32_t index = 4;
			for (std::int32_t i = 0; i < 4; i++) {
				// The same as value <= steps[i]. A rendering value of 80 passes 50, 60 and 75 and
				// stops at 85, index 3; stepping up then gives 100 and stepping down gives 75.
				if (value < steps[i] + 1) {
					index = i;
					break;
				}
			}
			// The ends do not wrap: stepping up from 100 stays at 100.
			index = std::clamp(index + direction, 0, 4);
			return steps[index];
		}
	}

	GraphicsOptionsSection::GraphicsOptionsSection() : _isDirty(false) {}

	GraphicsOptionsSection::~GraphicsOptionsSection()
	{
		if (_isDirty) {
			_isDirty = false;
			PreferencesCache::Save();
		}
	}

	std::uint8_t GraphicsOptionsSection::StepRenderingResolution(std::uint8_t value, std::int32_t direction) noexcept
	{
		return step(RenderingSteps, value, direction);
	}

	std::uint8_t GraphicsOptionsSection::StepLightingResolution(std::uint8_t value, std::int32_t direction) noexcept
	{
		return step(LightingSteps, value, direction);
	}

	void GraphicsOptionsSection::ApplyProfilerSwitch(std::uint8_t metrics) noexcept
	{
		const bool enable = (metrics == 2);
		// Acts only on a real change. Going from "Off" to "Basic" leaves the statistics alone, and
		// a repeated call with 2 does not restart a measurement that is already running.
		if (enable != Vorn::FrameStatistics::IsEnabled()) {
			Vorn::FrameStatistics::SetEnabled(enable);
			if (enable) {
				Vorn::FrameStatistics::Restart();
			}
		}
	}

	void GraphicsOptionsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		// A list that exists is kept on a return from a subsection; building it again would put
		// the selection back on the first item.
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Graphics");
		_list = std::make_unique<ScrollableMenuList>();

		// Announces a change so that the picture follows at once.
		auto graphicsChanged = [this] { _root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics); };

		AddSectionLink<RescaleModeSection>(i18n.GetTranslation("Rescale Mode"));
		AddChoice(i18n.GetTranslation("Screen Resolution"), [this] {
			const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice();
			// The text is kept in a member because the callback returns a view, which would dangle
			// if it pointed to a local string. The two other resolution items do the same. Without
			// a device the item reads 0x0.
			_screenResolutionText = Haxel::format("{}x{}", device != nullptr ? device->drawableWidth() : 0, device != nullptr ? device->drawableHeight() : 0);
			// The null after this callback means the item has no change function: it shows the
			// drawable size and alters nothing.
			return StringView(_screenResolutionText);
		}, nullptr);
		AddChoice(i18n.GetTranslation("Rendering Resolution"), [this] {
			const Vorn::Vector2i size = _root->GetViewSize();
			_renderingResolutionText = FormatResolutionText(PreferencesCache::RenderingResolution, size.X, size.Y);
			return StringView(_renderingResolutionText);
		}, [this](std::int32_t direction) {
			PreferencesCache::RenderingResolution = StepRenderingResolution(PreferencesCache::RenderingResolution, direction);
			_isDirty = true;
			// The safe area is announced along with the graphics here, unlike for the other items
			// of this page.
			_root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics | ChangedPreferencesType::SafeArea);
		});
		AddToggle(i18n.GetTranslation("Fullscreen"), PreferencesCache::EnableFullscreen, _isDirty, [] {
			// Reads the preference after the toggle has flipped it, so the value is the wanted
			// state, not the previous one.
			const bool fullscreen = PreferencesCache::EnableFullscreen;
			if (Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
				// The fixed window size is passed only when leaving full screen; entering it
				// passes zeros.
				device->setFullScreen(fullscreen, fullscreen ? 0 : WindowedWidth, fullscreen ? 0 : WindowedHeight);
			}
			if (Vorn::IInputManager* input = GetMenuInputManager()) {
				// The pointer is hidden in full screen and comes back in the window.
				input->setCursorMode(fullscreen ? Vorn::Cursor::Hidden : Vorn::Cursor::Normal);
			}
		});
		AddChoice(i18n.GetTranslation("Antialiasing"), [] { return EnabledText((PreferencesCache::RescaleMode & PreferencesCache::RescaleModeUseAntialiasing) != 0); },
			[this](std::int32_t) {
				const std::int32_t mode = PreferencesCache::RescaleMode;
				// Keeps the rescale type bits and flips the antialiasing flag. Bits outside these
				// two groups are dropped.
				PreferencesCache::RescaleMode = (mode & PreferencesCache::RescaleModeTypeMask) | ((mode & PreferencesCache::RescaleModeUseAntialiasing) ^ PreferencesCache::RescaleModeUseAntialiasing);
				_isDirty = true;
				_root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics);
			});
		AddToggle(i18n.GetTranslation("Background Dithering"), PreferencesCache::BackgroundDithering, _isDirty, graphicsChanged);
		AddToggle(i18n.GetTranslation("Blur Effects"), PreferencesCache::BlurEffects, _isDirty, graphicsChanged);
		AddChoice(i18n.GetTranslation("Lighting Resolution"), [this] {
			const Vorn::Vector2i size = _root->GetViewSize();
			const std::int32_t p = PreferencesCache::LightingResolution;
			// Percent of the view size in whole numbers, rounded down: a 720x405 view at 50
			// percent gives 360x202.
			_lightingResolutionText = FormatResolutionText(PreferencesCache::LightingResolution, size.X * p / 100, size.Y * p / 100);
			return StringView(_lightingResolutionText);
		}, [this](std::int32_t direction) {
			PreferencesCache::LightingResolution = StepLightingResolution(PreferencesCache::LightingResolution, direction);
			_isDirty = true;
			_root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics);
		});
		AddChoice(i18n.GetTranslation("Particle Quality"), [] {
			switch (PreferencesCache::ParticleQuality) {
				case 0: return Vorn::I18n::Get().GetTranslation("Off");
				case 1: return Vorn::I18n::Get().GetTranslation("Low");
				// Values of 2 and above all read "High", which matches the limit applied before
				// stepping below.
				default: return Vorn::I18n::Get().GetTranslation("High");
			}
		}, [this](std::int32_t direction) {
			// Limits the stored value before the step is added. A stored 5 stepped down becomes 2
			// and then 1, "Low"; without the limit it would become 4, be clamped to 2 and still
			// read "High".
			const std::int32_t value = std::min(std::int32_t(PreferencesCache::ParticleQuality), 2);
			PreferencesCache::ParticleQuality = std::uint8_t(std::clamp(value + direction, 0, 2));
			_isDirty = true;
		});
		AddChoice(i18n.GetTranslation("Water Quality"), [] { return Vorn::I18n::Get().GetTranslation(PreferencesCache::LowWaterQuality ? "Low" : "High"); }, [this](std::int32_t) {
			PreferencesCache::LowWaterQuality = !PreferencesCache::LowWaterQuality;
			_isDirty = true;
			_root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics);
		});
		AddToggle(i18n.GetTranslation("Show Player Trails"), PreferencesCache::ShowPlayerTrails, _isDirty);
		AddChoice(i18n.GetTranslation("Preferred Splitscreen"), [] { return Vorn::I18n::Get().GetTranslation(PreferencesCache::PreferVerticalSplitscreen ? "Vertical" : "Horizontal"); },
			[this](std::int32_t) {
				PreferencesCache::PreferVerticalSplitscreen = !PreferencesCache::PreferVerticalSplitscreen;
				_isDirty = true;
				_root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics);
			});
		AddToggle(i18n.GetTranslation("Prefer Zoom Out"), PreferencesCache::PreferZoomOut, _isDirty, graphicsChanged);
		AddSectionLink<SafeAreaSection>(i18n.GetTranslation("Safe Area"));
		AddToggle(i18n.GetTranslation("Keep Aspect Ratio In Cinematics"), PreferencesCache::KeepAspectRatioForCinematics, _isDirty);
		AddChoice(i18n.GetTranslation("Unaligned Viewport"), [] {
			return (PreferencesCache::UnalignedViewport ? Vorn::I18n::Get().GetTranslation("Enabled \f[c:#d0705d](Experimental)\f[/c]")
														: Vorn::I18n::Get().GetTranslation("Disabled"));
		}, [this](std::int32_t) {
			PreferencesCache::UnalignedViewport = !PreferencesCache::UnalignedViewport;
			_isDirty = true;
		});
		AddValueChoice(i18n.GetTranslation("Performance Metrics"), PreferencesCache::ShowPerformanceMetrics, MetricsTexts, _isDirty,
			[] { ApplyProfilerSwitch(PreferencesCache::ShowPerformanceMetrics); });
		_list->SetSelectedIndex(0, false);
	}

	void GraphicsOptionsSection::OnHide()
	{
		if (_performanceOverlay.HasTarget()) {
			_performanceOverlay.Release();
		}
		ScrollableMenuSection::OnHide();
	}

	void GraphicsOptionsSection::OnUpdate(float timeMult)
	{
		// Does nothing until a container is set, since the layout below needs its view size.
		if (_root == nullptr) {
			return;
		}
		if (PreferencesCache::ShowPerformanceMetrics == 2) {
			// The layout is redone only when the overlay reports new text, not on every update.
			if (_performanceOverlay.UpdateText()) {
				const Vorn::Vector2i size = _root->GetViewSize();
				const Vorn::Rectf safe = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(size.X), float(size.Y)), size);
				ContentResolver& resolver = ContentResolver::Get();
				// A headless run has no font to ask for, so the overlay gets null.
				Font* font = (resolver.IsHeadless() ? nullptr : resolver.RequestFont(0));
				// The overlay is given 60 percent of the safe area's height: 243 for a height of
				// 405.
				_performanceOverlay.UpdateLayout(font, 0.6f * safe.H);
			}
		} else if (_performanceOverlay.HasTarget()) {
			// Reached when the metrics were "Detailed" and have been changed: the target is let go
			// as soon as it is no longer drawn.
			_performanceOverlay.Release();
		}
		ScrollableMenuSection::OnUpdate(timeMult);
	}

	void GraphicsOptionsSection::OnDraw(Canvas* canvas)
	{
		ScrollableMenuSection::OnDraw(canvas);
		if (_root == nullptr || PreferencesCache::ShowPerformanceMetrics == 0 || canvas == nullptr) {
			return;
		}
		const Vorn::Vector2i size = canvas->ViewSize;
		// Right edge and top for the text, 4 units in and 1 unit down. This stands when all four
		// margins are zero.
		float x = float(size.X) - 4.0f;
		float y = 1.0f;
		const std::uint16_t* margins = PreferencesCache::SafeAreaMargins;
		if (margins[0] != 0 || margins[1] != 0 || margins[2] != 0 || margins[3] != 0) {
			const Vorn::Rectf safe = ApplySafeAreaInsets(Vorn::Rectf(0.0f, 0.0f, float(size.X), float(size.Y)), size);
			// With any margin set, the same offsets are taken from the safe rectangle instead of
			// the view.
			x = safe.X + safe.W - 4.0f;
			y = safe.Y + 1.0f;
		}
		const Vorn::FrameTimer* timer = Vorn::GetApplication().GetFrameTimer();
		// Rounds to the nearest whole number, so 59.6 shows as 60. Without a timer the rate is 0.
		const std::int32_t fps = std::int32_t(std::lround(timer != nullptr ? timer->GetAverageFps() : 0.0f));
		char text[16];
		// A 32-bit number takes at most 11 characters with its sign, so 15 are enough. The view
		// below carries the length, so no terminator is needed.
		const std::size_t length = Haxel::formatInto(text, sizeof(text) - 1, "{}", fps);
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(StringView(text, length), charOffset, x, y, 700, Alignment::TopRight, Font::DefaultColor, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f,
			0.96f, 1.0f);
		if (PreferencesCache::ShowPerformanceMetrics == 2) {
			// Sits 16 units below the top of the frame rate, at the same right edge.
			_performanceOverlay.DrawTarget(canvas, 710, x, y + 16.0f);
		}
	}
}
