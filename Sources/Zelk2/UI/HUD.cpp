/*
 * Draws the on-screen information of a level: health, lives, score, ammo, counters, boss health,
 * level text, performance figures and screen transitions. OnUpdate advances the timers and states,
 * and OnDraw turns them into sprites, texts and render commands, first for each viewport's player
 * and then once for the whole view. OnDraw refreshes ViewSize before the helpers that rely on it.
 * For the level text and the coin and gem counters a negative time means hidden, and their drawing
 * methods set it back to -1 when the display has ended, so both calls are needed each frame.
 */
#include "Zelk2/UI/HUD.h"

#include "Shared/Base/Format.h"
#include "Vorn/Application.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Rendering/PrecompiledShaders.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/HUDContent.h"
#include "Zelk2/UI/Rounding.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cmath>

using Haxel::Containers::StringView;
using Vorn::Colorf;
using Vorn::Rectf;
using Vorn::Vector2f;
using Vorn::Vector4f;
using Zelk2::Actors::Player;

namespace Zelk2::UI
{
	namespace
	{
		/** Nearest whole number, halves away from zero. */
		float rnd(float value)
		{
			return RoundHalfAway(value);
		}

		float clamp01(float value)
		{
			return std::clamp(value, 0.0f, 1.0f);
		}

		Colorf shadow(float alpha)
		{
			return Colorf(0.0f, 0.0f, 0.0f, alpha);
		}

		constexpr Colorf White = Colorf(1.0f, 1.0f, 1.0f, 1.0f);

		/** The frame an animation shows at `animTime`: its first plus as many as its duration has passed. */
		std::int32_t animatedFrame(const Resources::AnimationEntry& animation, float animTime)
		{
			// FrameDuration covers the whole cycle, not one frame: 8 frames with a duration of 0.5
			// at time 1.2 give 19.2 cycles, and 19 % 8 selects step 3.
			std::int32_t step = 0;
			if (animation.FrameCount > 1 && animation.FrameDuration > 0.0f) {
				const float cycles = float(animation.FrameCount) * animTime / animation.FrameDuration;
				// The limits keep the conversion to an integer defined, since 2.0e9 still fits 32
				// bits; a NaN, negative or larger value shows the first frame.
				step = (std::isfinite(cycles) && cycles >= 0.0f && cycles < 2.0e9f ? std::int32_t(cycles) % animation.FrameCount : 0);
			}
			return animation.FrameOffset + step;
		}

		// Expects the size as drawn, already scaled. Left and top alignment leave the point as it
		// is; a right-aligned width of 20 at x = 100 starts at 80.
		Vector2f alignedCorner(float x, float y, Alignment alignment, Vector2f size)
		{
			switch (HorizontalPart(alignment)) {
				case Alignment::Center: x -= size.X * 0.5f; break;
				case Alignment::Right: x -= size.X; break;
				default: break;
			}
			switch (VerticalPart(alignment)) {
				case Alignment::Center: y -= size.Y * 0.5f; break;
				case Alignment::Bottom: y -= size.Y; break;
				default: break;
			}
			return Vector2f(x, y);
		}

		constexpr const char* Infinity = "x\xE2\x88\x9E";
	}

	Haxel::Containers::String HUD::ScoreText(std::int32_t score)
	{
		return Haxel::format("{:.8}", score);
	}

	Haxel::Containers::String HUD::LivesText(std::int32_t lives)
	{
		// Values from 255 upwards are shown as unlimited; 254 is the highest count written as a
		// number.
		return (lives > 254 ? Haxel::Containers::String(Infinity) : Haxel::format("x{}", lives));
	}

	Haxel::Containers::String HUD::AmmoText(std::uint16_t ammo)
	{
		// The number shown is the high byte, so 0x0A80 reads x10. The full value 0xFFFF is tested
		// first because it marks unlimited ammo and would otherwise read x255.
		return (ammo == 0xFFFF ? Haxel::Containers::String(Infinity) : Haxel::format("x{}", std::int32_t(ammo >> 8)));
	}

	// Starts with the level text and both counters hidden at -1. The font stays null in headless
	// mode, which DrawText allows for, and the paletted metadata is requested only when a player
	// with a palette slot is first drawn.
	HUD::HUD(LevelHandler* levelHandler)
		: _levelHandler(levelHandler), _metadata(nullptr), _metadataPaletted(nullptr), _smallFont(nullptr), _levelTextTime(-1.0f), _coins(0), _gems(0),
		  _coinsTime(-1.0f), _gemsTime(-1.0f), _gemType(0), _bossHealthBarTime(0.0f), _rgbLightsTime(0), _transitionState(TransitionState::Idle),
		  _transitionTime(1.0f), _touchButtonsTimer(0.0f), _isJoystickActive(false), _joystickPointerId(-1), _joystickRadius(60.0f)
	{
		ContentResolver& resolver = ContentResolver::Get();
		// Without the shipped metadata the HUD draws nothing, which is no error (a server's level, a bare test folder).
		if (!resolver.ResolveContentPath(HudMetadataFile).empty()) {
			_metadata = resolver.RequestMetadata(HudMetadataPath, false);
		}
		if (!resolver.IsHeadless()) {
			_smallFont = resolver.RequestFont(0);
		}
		UpdateTouchControlsLayout();
	}

	HUD::~HUD() = default;

	void HUD::ShowLevelText(StringView text)
	{
		// Repeating the text already on screen does not restart its animation. DrawLevelText
		// clears the text when it has left, so the same text can then be shown again.
		if (text.empty() || text == StringView(_levelText)) {
			return;
		}
		_levelText = text;
		_levelTextTime = 0.0f;
	}

	namespace
	{
		/** The counter shown anew: from 0 when hidden, back to 60 while it fades out. */
		void showCounter(float& time)
		{
			if (time < 0.0f) {
				time = 0.0f;
			} else if (time > 60.0f) {
				// Going back to 60 gives a counter its full hold time up to 180 again. A counter
				// still fading in, below 60, is left alone so that it does not jump.
				time = 60.0f;
			}
		}

		/** The other counter makes room: it starts fading, or goes at once when it already fades. */
		void pushCounter(float& time)
		{
			if (time >= 0.0f) {
				time = (time <= 180.0f ? 180.0f : -1.0f);
			}
		}
	}

	// Coins and gems are drawn at the same place by DrawCounter, so showing one has to push the
	// other away, here and in ShowGems.
	void HUD::ShowCoins(std::int32_t count)
	{
		_coins = count;
		showCounter(_coinsTime);
		pushCounter(_gemsTime);
	}

	void HUD::ShowGems(std::uint8_t gemType, std::int32_t count)
	{
		_gemType = gemType;
		_gems = count;
		showCounter(_gemsTime);
		pushCounter(_coinsTime);
	}

	void HUD::BeginFadeIn()
	{
		_transitionState = TransitionState::FadeIn;
		_transitionTime = 0.0f;
	}

	// The delay counts in units of timeMult: 30 means 30 updates at timeMult 1 before the fade,
	// which then takes 40 more. _transitionTime holds first the delay and then the progress, so
	// the state has to be known to read it.
	void HUD::BeginFadeOut(float delay)
	{
		if (delay > 0.0f) {
			_transitionState = TransitionState::WaitForFadeOut;
			_transitionTime = delay;
		} else {
			_transitionState = TransitionState::FadeOut;
			_transitionTime = 1.0f;
		}
	}

	// True while a pause menu exists or the console is visible. Only the detailed performance
	// overlay obeys it; the plain frame rate is drawn regardless.
	bool HUD::IsOverlayHidden() const
	{
		if (_levelHandler == nullptr) {
			return false;
		}
		const InGameConsole* console = _levelHandler->GetConsole();
		return _levelHandler->GetPauseMenu() != nullptr || (console != nullptr && console->IsVisible());
	}

	void HUD::OnUpdate(float timeMult)
	{
		Canvas::OnUpdate(timeMult);

		if (_levelTextTime >= 0.0f) {
			_levelTextTime += timeMult;
		}
		// The timer may end slightly below zero, so its users test for greater than zero and not
		// for equality.
		if (_touchButtonsTimer > 0.0f) {
			_touchButtonsTimer -= timeMult;
		}

		switch (_transitionState) {
			case TransitionState::FadeOut:
				if (_transitionTime > 0.0f) {
					// At 0 the state stays FadeOut, so OnDraw keeps drawing the finished
					// transition until another one is begun.
					_transitionTime = std::max(_transitionTime - 0.025f * timeMult, 0.0f);
				}
				break;
			case TransitionState::WaitForFadeOut:
				_transitionTime -= timeMult;
				if (_transitionTime <= 0.0f) {
					_transitionState = TransitionState::FadeOut;
					_transitionTime = 1.0f;
				}
				break;
			case TransitionState::FadeIn:
				_transitionTime += 0.025f * timeMult;
				// Forty steps of 0.025 in single precision end a hair below 1.
				if (_transitionTime >= 1.0f - 1.0e-4f) {
					_transitionState = TransitionState::None;
				}
				break;
			default: break;
		}

		// Without a viewport the counters, the boss bar and the weapon wheels stand still instead
		// of running out unseen.
		if (_levelHandler != nullptr && !_levelHandler->GetViewports().empty()) {
			if (_coinsTime >= 0.0f) {
				_coinsTime += timeMult;
			}
			if (_gemsTime >= 0.0f) {
				_gemsTime += timeMult;
			}
			std::int32_t health, maxHealth;
			if (_levelHandler->GetBossHealth(health, maxHealth)) {
				// The cap of 60 is where DrawBossHealthBar ends its slide. Resetting the time when
				// no boss reports health makes the next one slide in from the start.
				_bossHealthBarTime = std::min(_bossHealthBarTime + timeMult, 60.0f);
			} else {
				_bossHealthBarTime = 0.0f;
			}
			for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _levelHandler->GetViewports()) {
				Player* player = viewport->GetTarget();
				if (player != nullptr) {
					UpdateWeaponWheel(timeMult, player, player->_playerIndex);
				}
			}
			// No lighting device is driven here: the hook only keeps its clock.
			if (!PreferencesCache::EnableRgbLights) {
				_rgbLightsTime = 0;
			}
		}

		// The overlay's target is released as soon as the detailed mode is switched off, but kept
		// while a menu or the console merely covers it.
		if (PreferencesCache::ShowPerformanceMetrics == 2) {
			if (!IsOverlayHidden()) {
				// Laid out (and rendered into its texture) only when its text changed: once per publication.
				if (_perfOverlay.UpdateText()) {
					FillPerformanceOverlay(_perfOverlay);
					const Vorn::Vector2i size = (_levelHandler != nullptr ? _levelHandler->GetViewSize() : ViewSize);
					const Rectf safe = ApplySafeArea(Rectf(0.0f, 0.0f, float(size.X), float(size.Y)), size);
					_perfOverlay.UpdateLayout(_smallFont, safe.H * 0.6f);
				}
			}
		} else if (_perfOverlay.HasTarget()) {
			_perfOverlay.Release();
		}
	}

	void HUD::FillPerformanceOverlay(PerformanceOverlay& overlay)
	{
		char value[24];
		const std::size_t count = (_levelHandler != nullptr ? _levelHandler->GetActors().size() : 0);
		// The minimum keeps the view inside the buffer, whatever length the formatting reports.
		const std::size_t length = std::min(Haxel::formatInto(value, sizeof(value), "{}", std::uint64_t(count)), sizeof(value));
		overlay.AddCustomLine("Actors", StringView(value, length));
	}

	// Returns false when there is no metadata, since without it no sprite can be found; the rest
	// of the HUD is skipped as well.
	bool HUD::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		Canvas::OnDraw(renderQueue);
		if (_metadata == nullptr) {
			return false;
		}
		if (_levelHandler != nullptr) {
			ViewSize = _levelHandler->GetViewSize();
		}
		const float W = float(ViewSize.X);
		const float H = float(ViewSize.Y);
		const Rectf full = ApplySafeArea(Rectf(0.0f, 0.0f, W, H), ViewSize);
		// Two areas are kept: full leaves out only the unsafe margins, while touchFree also makes
		// room for the touch buttons as long as their timer runs. Health, ammo and the boss bar
		// use the second.
		const Rectf touchFree = ApplySafeArea(_touchButtonsTimer > 0.0f ? GetTouchFreeRect() : Rectf(0.0f, 0.0f, W, H), ViewSize);

		// Handed by reference to the counters, the level text and the frame rate in turn, so the
		// order of these calls can affect how their characters are animated.
		std::int32_t charOffset = 0;
		if (_levelHandler != nullptr) {
			for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _levelHandler->GetViewports()) {
				Player* player = viewport->GetTarget();
				if (player == nullptr) {
					continue;
				}
				const Vorn::Recti& r = viewport->GetRectangle();
				const Rectf screen(float(r.X), float(r.Y), float(r.W), float(r.H));
				// Intersecting with the viewport's rectangle keeps each player's information in
				// their own part of a split screen.
				const Rectf view = screen.Intersection(full);
				const Rectf adjusted = screen.Intersection(touchFree);
				DrawSpectatingCaption(view, adjusted, player);
				if (player->_playerType == Actors::PlayerType::Spectator) {
					DrawGameModeInfo(view, adjusted, player);
				} else {
					DrawHealthAndLives(view, adjusted, player);
					DrawScore(view, player);
					DrawWeaponAmmo(adjusted, player);
					DrawWeaponWheel(player, player->_playerIndex, view);
				}
			}
		}

		DrawSplitscreenDividers();
		DrawCoins(full, charOffset);
		DrawGems(full, charOffset);
		DrawBossHealthBar(touchFree);
		DrawLevelText(charOffset);

		if (_touchButtonsTimer > 0.0f) {
			DrawTouchControls();
		}

		if (PreferencesCache::ShowPerformanceMetrics != 0) {
			const float x = full.X + full.W - 4.0f;
			const float y = full.Y + 1.0f;
			const Vorn::FrameTimer* timer = Vorn::GetApplication().GetFrameTimer();
			const float fps = (timer != nullptr ? timer->GetAverageFps() : 0.0f);
			char text[16];
			// A frame rate that is not finite or is absurdly large is shown as 0, because
			// converting it to an integer would not be defined.
			const std::size_t length = std::min(
				Haxel::formatInto(text, sizeof(text), "{}", std::int32_t(std::isfinite(fps) && std::abs(fps) < 1.0e6f ? rnd(fps) : 0.0f)), sizeof(text));
			DrawText(StringView(text, length), charOffset, x, y, 200, Alignment::TopRight, Font::DefaultColor, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.96f);
			if (PreferencesCache::ShowPerformanceMetrics == 2 && !IsOverlayHidden()) {
				_perfOverlay.DrawTarget(this, 450, x, y + 16.0f);
			}
		}

		// This is a range test over the enum's order, so moving an entry of TransitionState
		// changes which states draw the transition.
		if (_transitionState >= TransitionState::Idle && _transitionState <= TransitionState::FadeOut) {
			DrawTransition();
		}
		return true;
	}

	// Lays one quad over the whole view with the Transition shader. The missing queue or shader is
	// checked before a command is rented, so a call that cannot draw takes none.
	void HUD::DrawTransition()
	{
		Vorn::RenderQueue* queue = GetCurrentRenderQueue();
		Vorn::Shader* program = ContentResolver::Get().GetPrecompiledShader(Rendering::PrecompiledShader::Transition);
		if (queue == nullptr || program == nullptr || program->GetShaderProgram() == nullptr) {
			return;
		}
		Vorn::RenderCommand* command = RentRenderCommand();
		Vorn::Material& material = command->GetMaterial();
		// A rented command may already carry this shader. Only when SetShader reports a change are
		// the uniform memory and the quad's draw parameters set again.
		if (material.SetShader(program)) {
			material.ReserveUniformsDataMemory();
			command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
		}
		material.SetTexture(0, nullptr);
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		command->RefreshUniformLookups();
		if (auto* texRect = command->GetTexRectUniform()) {
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = command->GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(float(ViewSize.X), float(ViewSize.Y));
		}
		if (auto* color = command->GetColorUniform()) {
			// The alpha carries the progress of the transition, counted from 0 to 1 by a fade in
			// and from 1 to 0 by a fade out. The clamp is needed because a waiting fade out keeps
			// its delay in the same field.
			color->SetFloatValue(0.0f, 0.0f, 0.0f, clamp01(_transitionTime));
		}
		command->SetTransformation();
		// Layer 600 lies above the performance overlay at 450 and the texts at 200, so the
		// transition covers them too.
		command->SetLayer(600);
		queue->AddCommand(command);
	}

	// Marks each border with a dark line and an additive light one next to it, so that it shows on
	// both bright and dark scenes.
	void HUD::DrawSplitscreenDividers()
	{
		if (_levelHandler == nullptr) {
			return;
		}
		const std::int32_t W = ViewSize.X;
		const std::int32_t H = ViewSize.Y;
		const Colorf dark(0.0f, 0.0f, 0.0f, 0.4f);
		const Colorf light(1.0f, 1.0f, 1.0f, 0.1f);
		const std::size_t count = _levelHandler->GetViewports().size();
		if (count == 2) {
			if (PreferencesCache::PreferVerticalSplitscreen) {
				DrawSolid(Vector2f(float(W / 2 - 1), 0.0f), 20, Vector2f(1.0f, float(H)), dark);
				DrawSolid(Vector2f(float(W / 2), 0.0f), 20, Vector2f(1.0f, float(H)), light, true);
			} else {
				DrawSolid(Vector2f(0.0f, float(H / 2 - 1)), 20, Vector2f(float(W), 1.0f), light, true);
				DrawSolid(Vector2f(0.0f, float(H / 2)), 20, Vector2f(float(W), 1.0f), dark);
			}
		} else if (count == 3 || count == 4) {
			// Rounds up for odd sizes: a width of 801 puts the light line at 401 and the dark one
			// at 400.
			const std::int32_t cx = (W + 1) / 2;
			const std::int32_t cy = (H + 1) / 2;
			if (count == 3) {
				// With three players the bottom right quarter belongs to nobody and is filled with
				// solid black.
				DrawSolid(Vector2f(float(cx), float(cy)), 20, Vector2f(float(cx), float(cy)), Colorf(0.0f, 0.0f, 0.0f, 1.0f));
			}
			DrawSolid(Vector2f(float(cx - 1), 0.0f), 20, Vector2f(1.0f, float(H)), dark);
			DrawSolid(Vector2f(float(cx), 0.0f), 20, Vector2f(1.0f, float(H)), light, true);
			DrawSolid(Vector2f(0.0f, float(cy - 1)), 20, Vector2f(float(W), 1.0f), light, true);
			DrawSolid(Vector2f(0.0f, float(cy)), 20, Vector2f(float(W), 1.0f), dark);
		}
	}

	// Each text of this class that goes through here may be drawn without a font, which is simply
	// a call that does nothing.
	void HUD::DrawText(StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment, const Colorf& color, float scale,
		float angleOffset, float varianceX, float varianceY, float speed, float charSpacing, float lineSpacing)
	{
		if (_smallFont != nullptr) {
			_smallFont->DrawString(this, text, charOffset, x, y, z, alignment, color, scale, angleOffset, varianceX, varianceY, speed, charSpacing,
				lineSpacing);
		}
	}

	// Draws one HUD sprite from the normal metadata, or nothing when the animation, its graphics
	// or its texture is missing. A negative frame asks for the one the animation shows at
	// AnimTime; other values pick a fixed frame.
	void HUD::DrawElement(std::int32_t animation, std::int32_t frame, std::uint16_t z, Alignment alignment, const Colorf& color, float x, float y,
		float scaleX, float scaleY, float angle, bool additive)
	{
		Resources::AnimationEntry* a = (_metadata != nullptr ? _metadata->FindAnimation(AnimState(animation)) : nullptr);
		if (a == nullptr || a->Graphics == nullptr || a->Graphics->Texture == nullptr) {
			return;
		}
		if (frame < 0) {
			frame = animatedFrame(*a, AnimTime);
		}
		const Resources::GenericGraphicResource& g = *a->Graphics;
		const Vector2f frameSize(float(g.FrameSize.X), float(g.FrameSize.Y));
		// Alignment uses the full frame size, not the trimmed one, so frames trimmed differently
		// do not jitter. A frame 32 wide at scale 0.5, centred on 100, starts at 92; a trim offset
		// of 4 then moves the drawn part to 94.
		Vector2f position = alignedCorner(x, y, alignment, Vector2f(frameSize.X * scaleX, frameSize.Y * scaleY));
		const Vorn::Texture& texture = *g.Texture;
		const float texW = float(std::max(texture.GetWidth(), 1));
		const float texH = float(std::max(texture.GetHeight(), 1));
		Vector2f size;
		Vector4f texCoords;
		if (!g.Frames.empty()) {
			// A frame number outside the table falls back to the first entry; the cast turns a
			// negative number into a huge one, so this single test covers both ends.
			const Resources::FrameEntry& r = (std::size_t(frame) < g.Frames.size() ? g.Frames[std::size_t(frame)] : g.Frames[0]);
			size = Vector2f(float(r.Width) * scaleX, float(r.Height) * scaleY);
			position = position + Vector2f(float(r.OffsetX) * scaleX, float(r.OffsetY) * scaleY);
			texCoords = Vector4f(float(r.Width) / texW, float(r.X) / texW, float(r.Height) / texH, float(r.Y) / texH);
		} else {
			// Without a frame table the texture is an even grid read row by row. With 4 columns,
			// frame 6 lies in column 2 of row 1, so a 16 by 16 frame starts at (32, 16). At least
			// one column is assumed, as the count is a divisor.
			const std::int32_t columns = std::max(1, g.FrameConfiguration.X);
			const std::int32_t index = std::max(frame, 0);
			const float originX = frameSize.X * float(index % columns);
			const float originY = frameSize.Y * float(index / columns);
			size = Vector2f(frameSize.X * scaleX, frameSize.Y * scaleY);
			texCoords = Vector4f(frameSize.X / texW, originX / texW, frameSize.Y / texH, originY / texH);
		}
		// An offset of -1 tells the drawing call that the texture holds plain colours and needs no
		// palette.
		const std::int32_t paletteOffset = (g.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(a->PaletteOffset) : -1);
		DrawPalettedTextureRotated(texture, position, z, size, texCoords, angle, color, additive, paletteOffset);
	}

	// Draws a sprite in the player's own palette and returns whether it did. Everything it needs
	// is checked before a command is rented, so on false nothing has been queued and the caller
	// can draw the normal sprite instead.
	bool HUD::DrawElementPaletted(std::int32_t animation, std::uint16_t z, Alignment alignment, const Colorf& color, float x, float y,
		std::int32_t paletteOffset, float scaleX, float scaleY)
	{
		if (_metadataPaletted == nullptr) {
			return false;
		}
		Resources::AnimationEntry* a = _metadataPaletted->FindAnimation(AnimState(animation));
		if (a == nullptr || a->Graphics == nullptr || a->Graphics->Texture == nullptr ||
			!a->Graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed)) {
			return false;
		}
		ContentResolver& resolver = ContentResolver::Get();
		Vorn::Shader* program = resolver.GetPrecompiledShader(Rendering::PrecompiledShader::PaletteRemap);
		Vorn::Texture* palettes = resolver.GetPalettesTexture();
		Vorn::RenderQueue* queue = GetCurrentRenderQueue();
		if (program == nullptr || program->GetShaderProgram() == nullptr || palettes == nullptr || queue == nullptr) {
			return false;
		}
		const Resources::GenericGraphicResource& g = *a->Graphics;
		const std::int32_t frame = animatedFrame(*a, AnimTime);
		const Vector2f frameSize(float(g.FrameSize.X) * scaleX, float(g.FrameSize.Y) * scaleY);
		Vector2f position = alignedCorner(x, y, alignment, frameSize);
		const Vorn::Recti rect = g.GetFrameRect(std::max(frame, 0));
		if (!g.Frames.empty()) {
			const Resources::FrameEntry& r = (std::size_t(frame) < g.Frames.size() ? g.Frames[std::size_t(frame)] : g.Frames[0]);
			position = position + Vector2f(float(r.OffsetX) * scaleX, float(r.OffsetY) * scaleY);
		}
		const float texW = float(std::max(g.Texture->GetWidth(), 1));
		const float texH = float(std::max(g.Texture->GetHeight(), 1));

		Vorn::RenderCommand* command = RentRenderCommand();
		Vorn::Material& material = command->GetMaterial();
		// The samplers are bound to their texture units together with a new shader: unit 0 for the
		// indexed sprite and unit 1 for the palettes, matching the two SetTexture calls below.
		if (material.SetShader(program)) {
			material.ReserveUniformsDataMemory();
			command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexture")) {
				sampler->SetIntValue(0);
			}
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexturePalette")) {
				sampler->SetIntValue(1);
			}
		}
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		command->RefreshUniformLookups();
		const Vector2f size(float(rect.W) * scaleX, float(rect.H) * scaleY);
		// This method fills its command itself, so the canvas scale and offset have to be applied
		// here, to the position as well as to the size below.
		const Vector2f drawnPos = position * DrawScale + DrawOffset;
		if (auto* texRect = command->GetTexRectUniform()) {
			texRect->SetFloatValue(float(rect.W) / texW, float(rect.X) / texW, float(rect.H) / texH, float(rect.Y) / texH);
		}
		if (auto* spriteSize = command->GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(size.X * DrawScale, size.Y * DrawScale);
		}
		if (auto* colorUniform = command->GetColorUniform()) {
			const Colorf c = color * DrawColor;
			colorUniform->SetFloatValue(c.R, c.G, c.B, c.A);
		}
		if (auto* palOffset = material.shaderUniforms.GetUniform("palOffset")) {
			// Callers pass the player's palette slot here, which takes the place of the
			// PaletteOffset stored with the animation that DrawElement uses.
			palOffset->SetFloatValue(float(paletteOffset));
		}
		Vorn::Matrix4x4f transformation;
		transformation[3] = Vector4f(drawnPos.X, drawnPos.Y, 0.0f, 1.0f);
		command->SetTransformation(transformation);
		command->SetLayer(z);
		material.SetTexture(0, g.Texture.get());
		material.SetTexture(1, palettes);
		queue->AddCommand(command);
		return true;
	}

	void HUD::DrawSpectatingCaption(const Rectf& view, const Rectf& adjustedView, Player* player)
	{
		static_cast<void>(adjustedView);
		if (player->_playerType != Actors::PlayerType::Spectator) {
			return;
		}
		const StringView text = Vorn::I18n::Get().GetTranslation("Spectating");
		// Shadow and text each get their own offset starting at 0, so their letters get the same
		// animation and stay aligned. The shadow lies on layer 120, under the text on 200.
		std::int32_t shadowOffset = 0, charOffset = 0;
		DrawText(text, shadowOffset, view.X + 10.0f, view.Y + 8.0f, 120, Alignment::TopLeft, shadow(0.32f), 0.8f, 0.7f, 0.7f, 0.7f, 0.3f, 0.9f);
		DrawText(text, charOffset, view.X + 10.0f, view.Y + 6.0f, 200, Alignment::TopLeft, Colorf(0.45f, 0.45f, 0.45f, 1.0f), 0.8f, 0.7f, 0.7f, 0.7f,
			0.3f, 0.9f);
	}

	void HUD::DrawGameModeInfo(const Rectf& view, const Rectf& adjustedView, Player* player)
	{
		static_cast<void>(view);
		static_cast<void>(adjustedView);
		static_cast<void>(player);
	}

	// Draws the character's icon in the bottom left corner, then health, lives and timers in one
	// of two layouts. The Reforged layout uses a bar beside the icon; the other puts a row of
	// hearts at the top right.
	void HUD::DrawHealthAndLives(const Rectf& view, const Rectf& adjustedView, Player* player)
	{
		const float bottom = adjustedView.Y + adjustedView.H;
		const std::int32_t health = player->_hitPoints;
		const std::int32_t lives = player->_lives;
		const std::int32_t type = std::int32_t(player->_playerType);

		// Types 2 to 4 have icons of their own, one to three places after CharacterIcon; every
		// other type uses the first.
		const std::int32_t icon = (type >= 2 && type <= 4 ? HudElement::CharacterIcon - 1 + type : HudElement::CharacterIcon);
		DrawElement(icon, -1, 80, Alignment::BottomRight, shadow(0.4f), adjustedView.X + 38.0f, bottom - 1.0f + 1.6f);
		bool drawn = false;
		if (player->_paletteSlot >= 0) {
			if (_metadataPaletted == nullptr) {
				_metadataPaletted = ContentResolver::Get().RequestMetadata(HudMetadataPath, true);
			}
			drawn = DrawElementPaletted(icon, 100, Alignment::BottomRight, White, adjustedView.X + 38.0f, bottom - 1.0f, player->_paletteSlot);
		}
		// The normal icon is the fallback both for a player without a palette slot and for a
		// paletted draw that failed.
		if (!drawn) {
			DrawElement(icon, -1, 100, Alignment::BottomRight, White, adjustedView.X + 38.0f, bottom - 1.0f);
		}

		auto drawLives = [&]() {
			const Haxel::Containers::String text = LivesText(lives);
			std::int32_t shadowOffset = 0, charOffset = 0;
			DrawText(text, shadowOffset, adjustedView.X + 32.0f, bottom, 120, Alignment::BottomLeft, shadow(0.32f), 1.0f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f);
			DrawText(text, charOffset, adjustedView.X + 32.0f, bottom - 1.0f, 200, Alignment::BottomLeft, Font::DefaultColor, 1.0f, 0.0f, 4.0f, 4.0f,
				0.4f, 1.0f);
		};

		if (PreferencesCache::EnableReforgedHUD) {
			if (lives <= 0) {
				// Above 31 points no bar is drawn at all; the row of hearts in the other layout
				// has the same limit.
				if (health <= 31) {
					DrawHealthBar(health, adjustedView.X + 24.0f, bottom - 20.0f);
				}
			} else {
				if (health <= 31) {
					// The bar sits 10 units higher than in the case without lives, which leaves
					// room for the count below it.
					DrawHealthBar(health, adjustedView.X + 24.0f, bottom - 30.0f);
				}
				drawLives();
			}
			DrawTimerItems(view, bottom, player, true, adjustedView.X + 68.0f);
		} else {
			if (health >= 1 && health <= 31) {
				for (std::int32_t i = 0; i < health; i++) {
					// Hearts run leftwards from the right edge in steps of 16, so the third one
					// ends 36 units from it.
					const float x = view.X + view.W - 4.0f - 16.0f * float(i);
					DrawElement(HudElement::Heart, -1, 80, Alignment::TopRight, shadow(0.3f), x, view.Y + 4.0f + 1.6f);
					DrawElement(HudElement::Heart, -1, 100, Alignment::TopRight, White, x, view.Y + 4.0f);
				}
			}
			if (lives > 0) {
				drawLives();
			}
			DrawTimerItems(view, bottom, player, false, view.X + view.W / 2.0f - 30.0f);
		}
	}

	// Shows the remaining time of a shield and of a sugar rush as an icon with whole seconds. With
	// both active, the sugar rush is placed to the right of the shield.
	void HUD::DrawTimerItems(const Rectf& view, float bottom, Player* player, bool reforged, float x0)
	{
		auto item = [&](float time) {
			// Times count 60 units to a second and are rounded up, so 90 units read 2 and the
			// display does not reach 0 while time is left.
			const std::int32_t seconds = std::int32_t(std::ceil(time * (1.0f / 60.0f)));
			const Haxel::Containers::String text = Haxel::format("{}", seconds);
			std::int32_t shadowOffset = 0, charOffset = 0;
			if (reforged) {
				const float y0 = bottom - 8.0f;
				DrawElement(HudElement::Timer, -1, 80, Alignment::BottomLeft, shadow(0.3f), x0, y0 + 1.6f, 0.6f, 0.6f);
				DrawElement(HudElement::Timer, -1, 100, Alignment::BottomLeft, White, x0, y0, 0.6f, 0.6f);
				DrawText(text, shadowOffset, x0 + 16.0f, y0 + 1.0f, 120, Alignment::BottomLeft, shadow(0.32f), 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.92f);
				DrawText(text, charOffset, x0 + 16.0f, y0, 200, Alignment::BottomLeft, Font::DefaultColor, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.92f);
			} else {
				DrawElement(HudElement::Timer, -1, 80, Alignment::TopLeft, shadow(0.3f), x0, view.Y + 1.0f + 1.6f);
				DrawElement(HudElement::Timer, -1, 100, Alignment::TopLeft, White, x0, view.Y + 1.0f);
				DrawText(text, shadowOffset, x0 + 24.0f, view.Y + 7.0f, 120, Alignment::TopLeft, shadow(0.32f), 1.0f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f);
				DrawText(text, charOffset, x0 + 24.0f, view.Y + 6.0f, 200, Alignment::TopLeft, Font::DefaultColor, 1.0f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f);
			}
		};
		if (player->_activeShield != Actors::ShieldType::None) {
			item(player->_shieldTime);
			// The lambda captures x0 by reference, so this step moves the next item: 40 units in
			// the small layout and 52 in the large one.
			x0 += (reforged ? 40.0f : 52.0f);
		}
		if (player->_sugarRushLeft > 0.0f) {
			item(player->_sugarRushLeft);
		}
	}

	// Puts the bar together from one piece per health point. Five points are a start piece, two
	// middle pieces, piece 3 and the end piece 5; each point beyond that adds a middle piece and
	// moves the last two 5 units to the right. Zero or less draws nothing.
	void HUD::DrawHealthBar(std::int32_t health, float x, float y)
	{
		const float T = AnimTime;
		// Three sines with different speeds and phases give the pieces small angles that drift
		// apart. Rounding to whole numbers from -3 to 3 before the division makes the movement go
		// in steps instead of smoothly.
		const float w1 = rnd(3.0f * std::sin(10.0f * T)) / 171.88733f;
		const float w2 = rnd(3.0f * std::sin(3.0f + 12.0f * T)) / 171.88733f;
		const float w3 = rnd(3.0f * std::sin(7.0f + 11.0f * T)) / 171.88733f;
		const std::int32_t h = health;
		std::int32_t layer = 206;
		// A piece takes two layers, its shadows on z and itself on z + 1. Neighbours must
		// therefore be two layers apart, or a shadow would share the layer of the piece before it.
		auto piece = [&](std::int32_t frame, std::uint16_t z, float px, float py, float angle) {
			DrawHealthBarPiece(frame, z, shadow(0.5f), px - 1.0f, py + 1.0f, angle);
			DrawHealthBarPiece(frame, z, shadow(0.5f), px + 1.0f, py + 1.0f, angle);
			DrawHealthBarPiece(frame, std::uint16_t(z + 1), White, px, py, angle);
		};
		if (h >= 1) {
			piece(1, 200, x + 1.0f, y + 2.0f, (h == 1 ? -14.0f * w1 : -6.0f * w1) + 0.2f);
		}
		if (h >= 3) {
			piece(2, 202, x + 6.0f, y, 10.0f * w3);
		}
		if (h >= 2) {
			// With two points this is the only middle piece and sits at x + 7; from three points
			// on, the piece above takes x + 6 and this one moves to x + 12.
			piece(2, (h == 2 ? 202 : 204), (h == 2 ? x + 7.0f : x + 12.0f), y, -6.0f * w2 + 0.2f);
		}
		if (h >= 6) {
			for (std::int32_t k = 0; k <= h - 6; k++) {
				// The factor runs from 4 to 9 and the sign changes with every piece, so neighbours
				// lean opposite ways: piece 1 turns by -5 * w2 and piece 2 by 6 * w3.
				const float wobble = ((k % 3) == 1 ? w2 : w3);
				float angle = float((7 * k) % 6 + 4) * wobble;
				if ((k & 1) != 0) {
					angle = -angle;
				}
				piece(2, std::uint16_t(206 + 2 * k), x + 17.0f + 5.0f * float(k), y, angle);
			}
			// The closing pieces must lie above the last middle one. With 6 points there is one at
			// 206, so they follow at 208 and 210.
			layer = 206 + 2 * (h - 5);
		}
		const float G = 17.0f + 5.0f * float(std::max(h - 5, 0));
		if (h >= 5) {
			piece(3, std::uint16_t(layer), x + G - 1.0f, y, 10.0f * w1);
			layer += 2;
		}
		if (h >= 4) {
			piece(5, std::uint16_t(layer), (h == 4 ? x + 15.0f : x + G + 2.0f), y + 2.0f, -6.0f * w2 - 0.4f);
		}
	}

	// Draws the piece at half its texture size, with the trim offset halved to match. A quarter of
	// the frame height is half of the drawn height, so py marks the vertical middle of the frame.
	void HUD::DrawHealthBarPiece(std::int32_t frame, std::uint16_t z, const Colorf& color, float px, float py, float angle)
	{
		Resources::AnimationEntry* a = (_metadata != nullptr ? _metadata->FindAnimation(AnimState(HudElement::HealthBar)) : nullptr);
		if (a == nullptr || a->Graphics == nullptr || a->Graphics->Texture == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& g = *a->Graphics;
		const Vorn::Recti r = g.GetFrameRect(frame);
		Vector2f offset;
		if (!g.Frames.empty()) {
			const Resources::FrameEntry& entry = (std::size_t(frame) < g.Frames.size() ? g.Frames[std::size_t(frame)] : g.Frames[0]);
			offset = Vector2f(float(entry.OffsetX), float(entry.OffsetY)) * 0.5f;
		}
		const float texW = float(std::max(g.Texture->GetWidth(), 1));
		const float texH = float(std::max(g.Texture->GetHeight(), 1));
		const Vector2f position(px + offset.X, py - float(g.FrameSize.Y) / 4.0f + offset.Y);
		const std::int32_t paletteOffset = (g.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(a->PaletteOffset) : -1);
		DrawPalettedTextureRotated(*g.Texture, position, z, Vector2f(float(r.W) * 0.5f, float(r.H) * 0.5f),
			Vector4f(float(r.W) / texW, float(r.X) / texW, float(r.H) / texH, float(r.Y) / texH), angle, color, false, paletteOffset);
	}

	void HUD::DrawScore(const Rectf& view, Player* player)
	{
		const Haxel::Containers::String text = ScoreText(player->_score);
		std::int32_t shadowOffset = 0, charOffset = 0;
		float x, y, scale;
		if (PreferencesCache::EnableReforgedHUD) {
			DrawElement(HudElement::Score, -1, 80, Alignment::TopLeft, shadow(0.4f), view.X + 3.0f, view.Y + 3.0f + 1.6f);
			DrawElement(HudElement::Score, -1, 100, Alignment::TopLeft, White, view.X + 3.0f, view.Y + 3.0f);
			x = view.X + 14.0f;
			y = view.Y + 5.0f;
			scale = 1.0f;
		} else {
			x = view.X + 4.0f;
			y = view.Y + 1.0f;
			scale = 1.2f;
		}
		DrawText(text, shadowOffset, x, y + 1.0f, 120, Alignment::TopLeft, shadow(0.32f), scale, 0.0f, 0.0f, 0.0f, 0.0f, 0.88f);
		DrawText(text, charOffset, x, y, 200, Alignment::TopLeft, Font::DefaultColor, scale, 0.0f, 0.0f, 0.0f, 0.0f, 0.88f);
	}

	// Chooses the icon's animation and shifts the caller's point for icons that would look off
	// centre. The ammo display and the weapon wheel share it; both need the shifted point for the
	// icon alone and place their text separately.
	std::int32_t HUD::GetWeaponIconAnimation(const Player* player, std::uint8_t weapon, Vector2f& position)
	{
		// The range test protects the array access, as the weapon number arrives as a plain byte.
		const bool upgraded = (weapon < std::uint8_t(Actors::WeaponType::Count) && (player->_inventory.weaponUpgrades[weapon] & 0x01) != 0);
		switch (Actors::WeaponType(weapon)) {
			case Actors::WeaponType::Blaster: {
				const std::int32_t variant = (player->_playerType == Actors::PlayerType::Brix ? 1 : (player->_playerType == Actors::PlayerType::Ivra ? 2 : 0));
				return (upgraded ? HudElement::UpgradedBlaster : HudElement::Blaster) + variant;
			}
			case Actors::WeaponType::Seeker: position.X += 2.0f; break;
			case Actors::WeaponType::Toaster:
				if (player->_inWater) {
					position.Y += 2.0f;
					// Under water the Toaster has a single icon, so this returns before the
					// upgrade is taken into account.
					return HudElement::ToasterUnderWater;
				}
				break;
			case Actors::WeaponType::TNT: position.X += 2.0f; break;
			case Actors::WeaponType::Electro: position.X += 6.0f; break;
			default: break;
		}
		// Normal icons start at animation 2 and upgraded ones at 22: weapon 3 gives 5, or 25 when
		// upgraded. The numbers have to match the order in the metadata.
		return std::int32_t(weapon) + (upgraded ? 22 : 2);
	}

	void HUD::DrawWeaponAmmo(const Rectf& adjustedView, Player* player)
	{
		if (!player->_isWeaponsEnabled || player->_playerType == Actors::PlayerType::Zivo) {
			return;
		}
		const std::uint8_t w = std::uint8_t(player->_currentWeapon);
		// A weapon number outside the enum has neither ammo entry nor icon, so nothing is drawn
		// for it.
		if (w >= std::uint8_t(Actors::WeaponType::Count)) {
			return;
		}
		const Vector2f p(adjustedView.X + adjustedView.W - 40.0f, adjustedView.Y + adjustedView.H - 2.0f);
		// The text keeps the original point p; only q is shifted to suit the icon.
		Vector2f q = p;
		const std::int32_t icon = GetWeaponIconAnimation(player, w, q);
		const Haxel::Containers::String text = AmmoText(player->_inventory.weaponAmmo[w]);
		std::int32_t shadowOffset = 0, charOffset = 0;
		DrawText(text, shadowOffset, p.X, p.Y + 1.0f, 120, Alignment::BottomLeft, shadow(0.32f), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.96f);
		DrawText(text, charOffset, p.X, p.Y, 200, Alignment::BottomLeft, Font::DefaultColor, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.96f);

		Resources::AnimationEntry* a = (_metadata != nullptr ? _metadata->FindAnimation(AnimState(icon)) : nullptr);
		if (a == nullptr || a->Graphics == nullptr) {
			return;
		}
		const std::int32_t height = a->Graphics->FrameSize.Y;
		if (height <= 19) {
			// Low icons are raised by half of what they lack to a height of 20, so they sit level
			// with the text: a height of 13 gives 3.5, rounded to 4 units.
			q.Y -= rnd(float(20 - height) * 0.5f);
		}
		DrawElement(icon, -1, 80, Alignment::BottomRight, shadow(0.4f), q.X, q.Y + 1.6f);
		bool drawn = false;
		// Only weapon 0 is drawn in the player's palette, as in the weapon wheel.
		if (w == 0 && player->_paletteSlot >= 0) {
			if (_metadataPaletted == nullptr) {
				_metadataPaletted = ContentResolver::Get().RequestMetadata(HudMetadataPath, true);
			}
			drawn = DrawElementPaletted(icon, 100, Alignment::BottomRight, White, q.X, q.Y, player->_paletteSlot);
		}
		if (!drawn) {
			DrawElement(icon, -1, 100, Alignment::BottomRight, White, q.X, q.Y);
		}
	}

	void HUD::DrawBossHealthBar(const Rectf& view)
	{
		std::int32_t health = 0, maxHealth = 0;
		if (_levelHandler == nullptr || !_levelHandler->GetBossHealth(health, maxHealth)) {
			return;
		}
		const float x = view.X + view.W / 2.0f;
		float y = view.Y + 0.1f * view.H;
		const float t = _bossHealthBarTime;
		float a = 1.0f;
		if (t < 60.0f) {
			// The bar drops in from above and slows down: it starts 56.25 units too high, is about
			// 14 too high at t = 30 and rests at 60, while its opacity grows evenly.
			const float slide = (60.0f - t) * 0.125f;
			y -= slide * slide;
			a = t / 60.0f;
		}
		// A boss without health to lose shows an empty bar, never a share computed from nothing.
		const float f = (maxHealth > 0 ? float(health) / float(maxHealth) : 0.0f);
		// The share is mapped to 8 to 92 percent of the frame's width: half health gives 0.5, an
		// empty bar 0.08 and a full one 0.92. Values outside 0 to 1 are held at these ends.
		const float fill = (f < 0.0f ? 0.08f : (f > 1.0f ? 0.92f : 0.84f * f + 0.08f));
		DrawElement(HudElement::BossHealthBar, 0, 80, Alignment::Center, shadow(clamp01(0.1f * a)), x, y + 2.0f);
		DrawElement(HudElement::BossHealthBar, 0, 80, Alignment::Center, shadow(clamp01(0.2f * a)), x, y + 1.0f);
		DrawElement(HudElement::BossHealthBar, 0, 100, Alignment::Center, Colorf(1.0f, 1.0f, 1.0f, clamp01(a)), x, y);

		Resources::AnimationEntry* animation = (_metadata != nullptr ? _metadata->FindAnimation(AnimState(HudElement::BossHealthBar)) : nullptr);
		if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& g = *animation->Graphics;
		Vorn::Recti r;
		Vector2f offset;
		if (!g.Frames.empty()) {
			// The second frame holds the filling; a table with a single entry uses that one
			// instead.
			const Resources::FrameEntry& entry = g.Frames[g.Frames.size() >= 2 ? 1 : 0];
			r = Vorn::Recti(entry.X, entry.Y, entry.Width, entry.Height);
			offset = Vector2f(float(entry.OffsetX), float(entry.OffsetY));
		} else {
			r = g.GetFrameRect(1);
		}
		// The filled width is counted from the left edge of the untrimmed frame, so the trim
		// offset is taken off. A frame 200 wide at half health with an offset of 10 shows 90
		// units.
		const float visibleWidth = std::floor(float(g.FrameSize.X) * fill) - offset.X;
		const float visibleHeight = float(g.FrameSize.Y) - offset.Y;
		if (visibleWidth <= 0.0f || visibleHeight <= 0.0f) {
			return;
		}
		// The same reduced size is used for the quad and for the texture part, so the filling is
		// cut off at its end and not squeezed together.
		const Vector2f size(std::min(float(r.W), visibleWidth), std::min(float(r.H), visibleHeight));
		const float texW = float(std::max(g.Texture->GetWidth(), 1));
		const float texH = float(std::max(g.Texture->GetHeight(), 1));
		const Vector2f position(x - float(g.FrameSize.X) / 2.0f + offset.X, y - float(g.FrameSize.Y) / 2.0f + offset.Y);
		const std::int32_t paletteOffset = (g.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation->PaletteOffset) : -1);
		DrawPalettedTexture(*g.Texture, position, 102, size, Vector4f(size.X / texW, float(r.X) / texW, size.Y / texH, float(r.Y) / texH),
			Colorf(1.0f, 1.0f, 1.0f, clamp01(a)), false, paletteOffset);
	}

	// Draws the coin or gem counter from its timer: it slides in from above until 60, rests until
	// 180 and slides down while fading until 240. At 30 it is 9 units too high and half faded in;
	// at 210 it is 9 units too low. The timer is passed by reference because its end is decided
	// here.
	void HUD::DrawCounter(const Rectf& view, std::int32_t& charOffset, float& time, bool gems)
	{
		const float c = time;
		if (c < 0.0f) {
			return;
		}
		float dy, a;
		if (c < 60.0f) {
			const float k = (60.0f - c) / 10.0f;
			dy = -k * k;
			a = std::max(c / 60.0f, 0.1f);
		} else if (c > 180.0f) {
			const float k = (c - 180.0f) / 10.0f;
			dy = k * k;
			a = (240.0f - c) / 60.0f;
		} else {
			dy = 0.0f;
			a = 1.0f;
		}
		const float x = view.X + view.W / 2.0f;
		const float y = view.Y + 0.92f * view.H;
		// The mask keeps the gem type within four icons, whatever value ShowGems received.
		const std::int32_t icon = (gems ? HudElement::Gem + (_gemType & 3) : HudElement::Coin);
		const float shadowAlpha = (gems ? std::min(1.0f, 0.4f * a * a) : clamp01(0.2f * a));
		const float iconAlpha = (gems ? std::min(1.0f, 0.8f * a * a) : std::min(1.0f, a * a));
		DrawElement(icon, -1, 80, Alignment::Right, shadow(shadowAlpha), x, y + 2.5f + dy, 0.8f, 0.8f);
		DrawElement(icon, -1, 100, Alignment::Right, Colorf(1.0f, 1.0f, 1.0f, iconAlpha), x, y + dy, 0.8f, 0.8f);

		const Haxel::Containers::String text = Haxel::format("x{}", gems ? _gems : _coins);
		// A copy of the running offset lets the shadow start from the same value as the text, and
		// only the text's call passes on the shared one.
		std::int32_t shadowOffset = charOffset;
		DrawText(text, shadowOffset, x, y + 2.5f + dy, 120, Alignment::Left, shadow(std::min(1.0f, std::max(0.0f, 0.3f * a))), 1.0f, 0.0f, 0.0f, 0.0f,
			0.4f, 1.0f);
		DrawText(text, charOffset, x, y + dy, 200, Alignment::Left, Colorf(333.0f, 333.0f, 333.0f, std::min(1.0f, a * a)), 1.0f, 0.0f, 0.0f, 0.0f, 0.4f,
			1.0f);
		if (c > 240.0f) {
			// The counter is hidden only after it has been drawn past 240. From then on OnUpdate
			// leaves its timer alone until the counter is shown again.
			time = -1.0f;
		}
	}

	void HUD::DrawCoins(const Rectf& view, std::int32_t& charOffset)
	{
		DrawCounter(view, charOffset, _coinsTime, false);
	}

	void HUD::DrawGems(const Rectf& view, std::int32_t& charOffset)
	{
		DrawCounter(view, charOffset, _gemsTime, true);
	}

	// Moves the level text in from the right, holds it from 100 to 450 and lets it leave to the
	// left. The cubic curve starts about 579 units away, is at 125 when the timer reads 40 and
	// arrives slowly.
	void HUD::DrawLevelText(std::int32_t& charOffset)
	{
		const float tau = _levelTextTime;
		if (tau < 0.0f) {
			return;
		}
		float dx = 0.0f;
		if (tau < 100.0f) {
			const float k = (100.0f - tau) / 12.0f;
			dx = k * k * k;
		} else if (tau > 450.0f) {
			const float k = (tau - 450.0f) / 12.0f;
			dx = -k * k * k;
		}
		const float W = float(ViewSize.X);
		const float H = float(ViewSize.Y);
		// Views up to 359 wide get smaller letters so that longer texts have a better chance to
		// fit.
		const float scale = (ViewSize.X > 359 ? 1.0f : 0.8f);
		const std::uint16_t* margins = PreferencesCache::SafeAreaMargins;
		const bool anyMargin = (margins[0] | margins[1] | margins[2] | margins[3]) != 0;
		const Rectf r = (anyMargin ? ApplySafeAreaInsets(Rectf(0.0f, 0.0f, W, H), ViewSize) : Rectf(0.0f, 0.0f, W, H));
		const float x = r.X + r.W * 0.5f + dx;
		const float y = r.Y + r.H * 0.04f;
		std::int32_t shadowOffset = charOffset;
		DrawText(_levelText, shadowOffset, x, y + 2.5f, 50, Alignment::Top, shadow(0.3f), scale, 0.72f, 0.8f, 0.8f, 0.4f, 1.0f);
		DrawText(_levelText, charOffset, x, y, 60, Alignment::Top, Font::DefaultColor, scale, 0.72f, 0.8f, 0.8f, 0.4f, 1.0f);
		if (tau > 550.0f) {
			// Clearing the text together with the timer matters: ShowLevelText ignores a text
			// equal to the stored one, so leaving it would block the same text later.
			_levelText = {};
			_levelTextTime = -1.0f;
		}
	}
}
