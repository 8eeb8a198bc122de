/*
 * Runs the pause menu over a level's picture and hands its requests on to the level or to the
 * level's root controller. The constructor hangs the canvases under the level's active pass, takes
 * metadata and fonts and opens the begin section. From then on the main canvas's update step
 * drives the frame, and drawing a layer paints its sections, on the main layer together with the
 * dimmed views and the title. The level pointer may be null, so it is tested before use. The
 * passes belong to the level, which can replace them: the canvases are then attached again before
 * bounds and clip rectangle are set anew.
 */
#include "Zelk2/UI/Menu/Core/InGameMenu.h"

#include "Shared/Base/Log.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/Menu/InGameBeginSection.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cmath>

using Haxel::Containers::StringView;
using Vorn::Colorf;
using Vorn::Vector2f;

namespace Zelk2::UI::Menu
{
	namespace
	{
		float clampTo(float value, float low, float high)
		{
			return (value < low ? low : (value > high ? high : value));
		}

		/** The value at the small layout (t below 0), at the large one (t above 1), and in between linearly. */
		float byLayout(float t, float small, float large)
		{
			// Cutting t off at both ends holds the sizes outside the range: with 12 and 30, t =
			// 0.5 gives 21, t = -0.25 gives 12 and t = 2 gives 30.
			return (t < 0.0f ? small : (t > 1.0f ? large : small + (large - small) * t));
		}
	}

	// Each early return leaves a smaller menu: without a level nothing is attached or loaded,
	// without metadata there are neither fonts nor a section. _noKeys gets as many bits as the
	// level counts keys, so a key code in range there is in range here too.
	InGameMenu::InGameMenu(LevelHandler* levelHandler) : _levelHandler(levelHandler), _noKeys(std::uint64_t(LevelHandler::PressedKeyCount))
	{
		// Comes before the test for a level because GetViewSize() reads the main canvas in a menu
		// without one as well.
		CreateCanvases();
		if (_levelHandler == nullptr) {
			return;
		}
		AttachCanvases(_levelHandler->GetActiveUpscalePass());
		// Has to precede the first section, which is shown at the end of the constructor and may
		// ask for the content bounds.
		ComputeUiViewSize(_levelHandler->GetActiveUpscalePass().GetViewSize());
		// Also without sections: the Menu action that resumes such a menu must be a new press too.
		_pressedActions = HeldAtStart;

		ContentResolver& resolver = ContentResolver::Get();
		_metadata = resolver.RequestMetadata(MenuMetadataPath, false);
		if (_metadata == nullptr) {
			HX_LOG_AT(Assert, "Cannot load required metadata");
			return;
		}
		// In a headless run both fonts stay null, which is why the title code tests the medium one
		// before it draws.
		if (!resolver.IsHeadless()) {
			_smallFont = resolver.RequestFont(0);
			_mediumFont = resolver.RequestFont(1);
		}
		SwitchToSection(std::make_unique<InGameBeginSection>());
		PlaySfx(MenuSelectSound, 0.5f);
	}

	InGameMenu::~InGameMenu()
	{
		// The canvases hang under the level's pass, which outlives the menu: they leave it before the base goes.
		DetachCanvases();
	}

	Vorn::Vector2i InGameMenu::GetCanvasViewSize()
	{
		return (_levelHandler != nullptr ? _levelHandler->GetViewSize() : _canvases[MainCanvas]->ViewSize);
	}

	void InGameMenu::DrawCanvasLayer(Canvas& canvas, std::int32_t layer)
	{
		// The overlay belongs to the main layer alone; on a higher one its veil would cover
		// sections drawn further down.
		if (layer == MainCanvas) {
			DrawOverlayAndTitle(&canvas);
		}
		DrawSections(&canvas, layer);
	}

	// weak_from_this().lock() gives null, where shared_from_this() would throw, when no shared_ptr
	// owns the menu; such a menu simply runs without the extra hold.
	void InGameMenu::OnMainCanvasUpdate(float timeMult)
	{
		// A section may resume the level, which lets go of the menu (and of its canvases): it is kept to the
		// end of this step, the last thing its main canvas does.
		std::shared_ptr<InGameMenu> keptAlive = weak_from_this().lock();
		UpdateFrame(timeMult);
		// Counted after UpdateFrame(), so a section opened or left in this very frame is already
		// taken into account. ResumeGame() drops the level's hold on the menu, and from there to
		// the end of the method the local pointer alone may keep it alive.
		if (GetSectionCount() == 0 && ActionHit(PlayerAction::Menu) && _levelHandler != nullptr) {
			// Without its metadata the menu shows no section that could resume the level: the Menu action still does.
			_levelHandler->ResumeGame();
		}
	}

	void InGameMenu::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		// The size is read from the level's active pass instead, the same one the canvases are
		// attached to.
		static_cast<void>(width);
		static_cast<void>(height);
		if (_levelHandler == nullptr) {
			return;
		}
		// The order matters: the new pass gives the view size, the view size gives the content
		// bounds, and the clip rectangle below is made from those bounds.
		AttachCanvases(_levelHandler->GetActiveUpscalePass());
		ComputeUiViewSize(_levelHandler->GetActiveUpscalePass().GetViewSize());
		if (MenuSection* current = GetCurrentSection()) {
			SetClipRectangle(current->GetClipRectangle(_contentBounds), {});
		}
	}

	void InGameMenu::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		ForwardKeyPressed(event);
	}

	void InGameMenu::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		ForwardKeyReleased(event);
	}

	void InGameMenu::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		ForwardTouchEvent(event, viewSize);
	}

	// Without a level or a controller the request is dropped and `levelInit` keeps its contents,
	// since std::move() alone moves nothing.
	void InGameMenu::ChangeLevel(LevelInitialization&& levelInit)
	{
		if (IRootController* controller = (_levelHandler != nullptr ? _levelHandler->GetRootController() : nullptr)) {
			controller->ChangeLevel(std::move(levelInit));
		}
	}

	bool InGameMenu::HasResumableState()
	{
		IRootController* controller = (_levelHandler != nullptr ? _levelHandler->GetRootController() : nullptr);
		// False also means that there is no controller to ask; the && keeps the call off a null
		// pointer.
		return controller != nullptr && controller->HasResumableState();
	}

	void InGameMenu::ResumeSavedState()
	{
		if (IRootController* controller = (_levelHandler != nullptr ? _levelHandler->GetRootController() : nullptr)) {
			controller->ResumeSavedState();
		}
	}

	void InGameMenu::ConnectToServer(StringView address, std::uint16_t port)
	{
		if (IRootController* controller = (_levelHandler != nullptr ? _levelHandler->GetRootController() : nullptr)) {
			controller->ConnectToServer(address, port, {});
		}
	}

	bool InGameMenu::CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit)
	{
		IRootController* controller = (_levelHandler != nullptr ? _levelHandler->GetRootController() : nullptr);
		// False stands for a missing controller as well as for a refusal by the controller, and a
		// caller can't tell the two apart.
		return controller != nullptr && controller->CreateServer(std::move(serverInit));
	}

	// The bits are tested one by one, so a combined value takes several branches: Audio | Graphics
	// (0x03) both requests the viewport refresh and sets the music volume. The common part runs in
	// every case, with or without a level.
	void InGameMenu::ApplyPreferencesChanged(ChangedPreferencesType type)
	{
		if (_levelHandler == nullptr) {
			ApplyCommonPreferencesChanged(type);
			return;
		}
		if (HasFlag(type, ChangedPreferencesType::Graphics)) {
			// The level makes its passes anew and hangs the canvases under them again. The change comes from a
			// section's update, which runs inside the scene update of the very pass that would be replaced: the
			// level does it as its next frame begins.
			_levelHandler->RequestViewportRefresh();
		}
		if (HasFlag(type, ChangedPreferencesType::Audio)) {
			_levelHandler->ApplyMusicVolume();
		}
		ApplyCommonPreferencesChanged(type);
		if (HasFlag(type, ChangedPreferencesType::TouchControls)) {
			// A level may have no HUD; there is then no touch layout to renew.
			if (HUD* hud = _levelHandler->GetHUD()) {
				hud->UpdateTouchControlsLayout();
			}
		}
	}

	Vorn::Vector2i InGameMenu::GetViewSize()
	{
		return _canvases[MainCanvas]->ViewSize;
	}

	Rendering::UpscaleRenderPassWithLayers* InGameMenu::GetUpscalePass()
	{
		// Looked up at each call because the level makes its passes anew after a graphics change;
		// a pointer kept across such a refresh would go stale.
		return (_levelHandler != nullptr ? &_levelHandler->GetActiveUpscalePass() : nullptr);
	}

	void InGameMenu::ResetSections()
	{
		// Cleared first, or the new begin section would be pushed on top of the old stack and
		// leaving it would lead back there.
		ClearSections();
		SwitchToSection(std::make_unique<InGameBeginSection>());
	}

	const Vorn::BitArray& InGameMenu::GetPressedKeys()
	{
		// The result is a reference, so the case without a level needs a member to refer to; a
		// local array would be gone on return.
		return (_levelHandler != nullptr ? _levelHandler->GetPressedKeys() : _noKeys);
	}

	// Depths order the picture, not the calls: views at 500, their ambient tint at 502, dividers
	// and touch marker at 580, version and notice at 700, the logo at 800 over its shadow at 780,
	// the title at 900 over its shadow at 820.
	void InGameMenu::DrawOverlayAndTitle(Canvas* canvas)
	{
		const std::int32_t w = canvas->ViewSize.X;
		const std::int32_t h = canvas->ViewSize.Y;
		const Vorn::Recti bounds = GetContentBounds();
		const float centerX = float(bounds.X + bounds.W / 2);
		// t is 0 at a view height of 272 and 1 at 400. A height of 336 gives t = 0.5, hence a
		// title scale of 0.925 and an offset of 21 pixels above the content bounds.
		const float t = (float(h) - 272.0f) / 128.0f;
		const float s = byLayout(t, 0.85f, 1.0f);
		const float o = byLayout(t, 12.0f, 30.0f);
		const float titleY = float(bounds.Y) - o;
		// The views dim quickly: the fade reaches 1 at an AnimTime of 0.125 and is clamped where
		// it is used.
		const float fade = 8.0f * canvas->AnimTime;

		// Each view dims under the menu: its blurred picture darkened, or a black veil without one.
		std::size_t viewCount = 0;
		// Without a level the count stays 0 and no divider is drawn below.
		if (_levelHandler != nullptr) {
			for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _levelHandler->GetViewports()) {
				viewCount++;
				const Vorn::Recti& r = viewport->GetRectangle();
				const Vector2f size(float(r.W), float(r.H));
				Vorn::Texture* picture = viewport->GetQuarterBlur();
				if (picture != nullptr) {
					DrawTexture(*picture, float(r.X), float(r.Y), 500, Alignment::TopLeft, size, Colorf(0.5f, 0.5f, 0.5f, clampTo(fade, 0.0f, 1.0f)));
				} else {
					// The veil stops at 0.7 so that the view still shows through, while the
					// blurred picture may cover it completely.
					DrawSolid(float(r.X), float(r.Y), 500, Alignment::TopLeft, size, Colorf(0.0f, 0.0f, 0.0f, clampTo(fade, 0.0f, 0.7f)));
				}
				const float light = viewport->_ambientLevel;
				if (light < 1.0f) {
					const Vorn::Vector4f& ambient = viewport->_ambientGoal;
					// The darker the view, the stronger the tint: a light of 0.5 gives about 0.67
					// once the fade is complete, a light of 0 gives 1. The max() is needed because
					// pow() of a negative base with the exponent 1.6 is not a number.
					const float alpha = clampTo((1.0f - std::pow(std::max(light, 0.0f), 1.6f)) * std::min(1.0f, fade), 0.0f, 1.0f);
					DrawSolid(float(r.X), float(r.Y), 502, Alignment::TopLeft, size, Colorf(ambient.Y, ambient.Z, ambient.W, alpha));
				}
			}
		}

		// The split-screen dividers, repeated over the dimmed views.
		const Colorf dark(0.0f, 0.0f, 0.0f, 0.2f);
		const Colorf light(1.0f, 1.0f, 1.0f, 0.02f);
		// The seam lies between two pixels: for x = 320 the dark line fills column 319 and the
		// additive light one column 320. The horizontal pair has the light line first.
		auto verticalPair = [&](std::int32_t x) {
			DrawSolid(float(x - 1), 0.0f, 580, Alignment::TopLeft, Vector2f(1.0f, float(h)), dark);
			DrawSolid(float(x), 0.0f, 580, Alignment::TopLeft, Vector2f(1.0f, float(h)), light, true);
		};
		auto horizontalPair = [&](std::int32_t y) {
			DrawSolid(0.0f, float(y - 1), 580, Alignment::TopLeft, Vector2f(float(w), 1.0f), light, true);
			DrawSolid(0.0f, float(y), 580, Alignment::TopLeft, Vector2f(float(w), 1.0f), dark);
		};
		if (viewCount == 2) {
			if (PreferencesCache::PreferVerticalSplitscreen) {
				verticalPair(w / 2);
			} else {
				horizontalPair(h / 2);
			}
		} else if (viewCount == 3 || viewCount == 4) {
			// Halves round up here, for the black quarter and the dividers alike, so they meet: a
			// width of 641 splits at 321 and leaves 320 columns for the quarter. One view needs no
			// divider.
			if (viewCount == 3) {
				// The fourth quarter has no view.
				const std::int32_t x = (w + 1) / 2;
				const std::int32_t y = (h + 1) / 2;
				DrawSolid(float(x), float(y), 580, Alignment::TopLeft, Vector2f(float(w - x), float(h - y)), Colorf(0.0f, 0.0f, 0.0f, 1.0f));
			}
			verticalPair((w + 1) / 2);
			horizontalPair((h + 1) / 2);
		}

		// The marker hints at going back, so it needs a section below the current one.
		if (IsTouchActive() && GetSectionCount() > 1) {
			const float k = byLayout(t, 0.7f, 1.0f);
			DrawElement(MenuElement::BackMarker, -1, centerX, titleY - o, 580, Alignment::Center, Colorf(), k, k);
		}
		// The shadow is the same picture in black, 2 pixels lower and at a smaller depth.
		DrawElement(MenuElement::Logo, -1, centerX - 76.0f * s, titleY - 4.0f, 780, Alignment::Center, Colorf(0.0f, 0.0f, 0.0f, 0.3f), 0.8f * s, 0.8f * s);
		DrawElement(MenuElement::Logo, -1, centerX - 76.0f * s, titleY - 6.0f, 800, Alignment::Center, Colorf(), 0.8f * s, 0.8f * s);

		if (_mediumFont != nullptr) {
			struct TitlePart
			{
				StringView Text;
				float X;
				float Y;
				// Pixels by which the shadow lies below the text.
				float ShadowDrop;
				float Scale;
				float AngleOffset;
				// Serves as both the horizontal and the vertical variance.
				float Variance;
				float Speed;
				float CharSpacing;
				float ShadowAlpha;
				Colorf Color;
			};
			const TitlePart parts[] = {
				{"Zelk", centerX - 63.0f * s, titleY, 2.0f, 0.75f * s, 1.65f, 3.0f, 0.0f, 0.92f, 0.32f, Colorf(0.54f, 0.44f, 0.34f, 0.5f)},
				{"2", centerX - 19.0f * s, titleY - 8.0f, 2.0f, 0.5f * s, 0.0f, 0.0f, 0.0f, 1.0f, 0.32f, Colorf(0.54f, 0.44f, 0.34f, 0.5f)},
				{"Solvane", centerX - 10.0f * s, titleY + 4.0f, 2.5f, 0.5f * s, 0.4f, 1.2f, 0.46f, 0.8f, 0.3f, Colorf(0.6f, 0.42f, 0.42f, 0.5f)},
			};
			// Each shadow moves with its text: the two runs count their characters alike.
			std::int32_t shadowOffset = 0;
			std::int32_t textOffset = 0;
			for (const TitlePart& part : parts) {
				// Shadow and text alternate in this loop, yet the depths 820 and 900 keep all
				// shadows under all letters.
				_mediumFont->DrawString(canvas, part.Text, shadowOffset, part.X, part.Y + part.ShadowDrop, 820, Alignment::Left,
					Colorf(0.0f, 0.0f, 0.0f, part.ShadowAlpha), part.Scale, part.AngleOffset, part.Variance, part.Variance, part.Speed, part.CharSpacing,
					1.0f);
				_mediumFont->DrawString(canvas, part.Text, textOffset, part.X, part.Y, 900, Alignment::Left, part.Color, part.Scale, part.AngleOffset,
					part.Variance, part.Variance, part.Speed, part.CharSpacing, 1.0f);
			}
		}

		// In a view of 299 pixels or less the two lines give way as soon as a second section is
		// open.
		if (h > 299 || GetSectionCount() < 2) {
			const Vorn::Rectf r = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(w), float(h)), canvas->ViewSize);
			const float m = byLayout(t, 4.0f, 10.0f);
			const float y = r.Y + r.H - m;
			const Colorf color(0.45f, 0.45f, 0.45f, 0.5f);
			std::int32_t charOffset = 0;
			// Built once, at the first draw that gets here, and kept, since the version does not
			// change while the program runs.
			static const Haxel::Containers::String VersionText = Haxel::Containers::String::concatenate("v", MainMenu::Version);
			DrawStringShadow(VersionText, charOffset, r.X + r.W - 24.0f, y, 700, Alignment::BottomRight, color, 0.7f, 0.4f, 1.2f, 1.2f, 0.46f, 0.8f, 1.0f);
			// The notice goes on with the character count the version line left.
			DrawStringShadow(NoticeText, charOffset, r.X + 24.0f, y, 700, Alignment::BottomLeft, color, 0.7f, 0.4f, 1.2f, 1.2f, 0.46f, 0.8f, 1.0f);
		}
	}
}
