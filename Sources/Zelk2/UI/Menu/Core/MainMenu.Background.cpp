/*
 * Draws what surrounds the main menu's sections: the background, the logo and title, the version
 * line, the snow and the white fade. The background has two looks, three rotating pattern layers
 * or a tile layer that an off-screen pass renders into a texture, which DrawBackground() then
 * spreads over the canvas with a shader of its own. Initialize() of that pass must have run before
 * there is a texture to show, and each call puts its viewport into the chain once more. Snow lives
 * in one shared list of flakes: SpawnSnow() appends, AdvanceSnow() moves and removes, DrawSnow()
 * only reads.
 */
#include "Zelk2/UI/Menu/Core/MainMenu.h"

#include "Shared/Containers/ArrayView.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/TexturedBackgroundTiles.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileSet.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cmath>
#include <string>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Vorn::Colorf;
using Vorn::Vector2f;
using Vorn::Vector4f;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr float TilePixels = float(Tiles::TileSet::TileSize);
		/** A flake drifts this long before it fades. */
		constexpr float SnowLifetime = 160.0f;

		/** One pattern layer of the legacy look. */
		struct PatternLayer
		{
			AnimState State;
			/** How often the texture repeats across the quad. */
			float Repeats;
			// Depths from 100 to 120 keep the patterns under the glow at 130 and everything drawn
			// above it.
			std::uint16_t Z;
		};
		constexpr PatternLayer PatternLayers[] = {
			{MenuElement::PatternSmall, 96.0f, 100},
			{MenuElement::PatternMedium, 56.0f, 110},
			{MenuElement::PatternLarge, 20.0f, 120},
		};

		/** The palette offset an animation is drawn with: its own for an index sheet, none (-1) for a colour sheet. */
		std::int32_t paletteOffsetOf(const Resources::AnimationEntry& animation)
		{
			return (animation.Graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation.PaletteOffset) : -1);
		}

		/** The title's sizes by the view height: below 272 the smallest, above 400 the largest. */
		float layoutFactor(float viewHeight)
		{
			// Not clamped: a height of 240 gives -0.25 and one of 464 gives 1.5. byLayout() cuts
			// such values off, and DrawTitle() does the same by hand for its scale.
			return (viewHeight - 272.0f) / 128.0f;
		}

		/** `low` below the smallest layout, `high` above the largest, in between linearly. */
		float byLayout(float t, float low, float high)
		{
			return (t < 0.0f ? low : (t > 1.0f ? high : low + (high - low) * t));
		}
	}

	Haxel::Containers::String MainMenu::FormatVersionText(StringView newestVersion)
	{
		// The answer comes from the network: a form feed in it would open a font tag of its own.
		std::string newest;
		for (char c : newestVersion) {
			if (c != '\f') {
				newest += c;
			}
		}
		const StringView shown(newest.data(), newest.size());
		// Tested after the form feeds are gone, so an answer made of nothing else counts as empty.
		// The comparison is for equality, not for order.
		if (shown.empty() || shown == Version) {
			return String::concatenate("v", Version);
		}
		// The tag's own form feed is added after the filter and is therefore the only one in the
		// text. With version 1.2 and the answer 1.3 the line reads v1.2, a separator, then v1.3 in
		// the tag's colour.
		return String::concatenate("v", Version, "  \xe2\x80\xba \f[c:#9e7056]v", shown);
	}

	Colorf MainMenu::GetHorizonColor(BackgroundTheme theme) noexcept
	{
		// Handed to the background program as uHorizonColor; the Easter colour has alpha 0, the
		// colour of the other themes alpha 1.
		return (theme == BackgroundTheme::Easter ? Colorf(0.098f, 0.35f, 1.0f, 0.0f) : Colorf(0.0f, 0.0f, 0.06f, 1.0f));
	}

	void MainMenu::DrawCanvasLayer(Canvas& canvas, std::int32_t layer)
	{
		if (layer == MainCanvas) {
			DrawBackground(&canvas);
			DrawTitle(&canvas);
		}
		DrawSections(&canvas, layer);
		if (layer == OverlayCanvas) {
			DrawSnow(&canvas);
			// The value may lie above 1; the screen then stays fully white until it falls below.
			// Depth 950 is above the flakes, which reach about 720.
			if (_transitionWhite > 0.0f) {
				canvas.DrawSolid(Vector2f(0.0f, 0.0f), 950, Vector2f(float(canvas.ViewSize.X), float(canvas.ViewSize.Y)),
					Colorf(1.0f, 1.0f, 1.0f, std::min(_transitionWhite, 1.0f)));
			}
		}
	}

	// Nothing is created here; that waits for Initialize(). The owner is kept as a plain pointer
	// and read there and in OnDraw(), so it must outlive the pass.
	MainMenu::TexturedBackgroundPass::TexturedBackgroundPass(MainMenu* owner)
		: _owner(owner), _alreadyDrawn(false)
	{
	}

	MainMenu::TexturedBackgroundPass::~TexturedBackgroundPass()
	{
		// The viewport points at the target, the camera and this node. Dropping it first keeps it
		// from outliving them, whatever order the members are declared in.
		_viewport.reset();
	}

	// The first part runs until it has succeeded once; the shader choice and the entry in the
	// chain are repeated at each call.
	void MainMenu::TexturedBackgroundPass::Initialize()
	{
		if (_viewport == nullptr) {
			const Tiles::TileMapLayer& layer = _owner->_tileLayer;
			// Without a theme the layer has no size: one black texel stands for the empty tile image, so that the
			// background program samples something defined in both builds.
			const std::int32_t width = std::max(layer.Width * std::int32_t(TilePixels), 1);
			const std::int32_t height = std::max(layer.Height * std::int32_t(TilePixels), 1);
			_camera = std::make_unique<Vorn::Camera>();
			// One unit of the projection is one pixel of the target, so tiles are placed in plain
			// pixel coordinates.
			_camera->SetOrthoProjection(0.0f, float(width), 0.0f, float(height));
			_camera->SetView(Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
			_target = std::make_unique<Vorn::Texture>();
			if (!_target->Initialize("MainMenuBackground", Vorn::PixelFormat::RGBA8, width, height)) {
				// With _viewport still null the next call tries again; until then DrawBackground()
				// finds no target and leaves the background out.
				_target.reset();
				return;
			}
			_target->SetMagFiltering(Vorn::SamplerFilter::Linear);
			// The background is shifted without end, so samples outside 0 to 1 have to wrap round
			// to the other side.
			_target->SetWrap(Vorn::SamplerWrapping::Repeat);
			_viewport = std::make_unique<Vorn::Viewport>(_target.get());
			_viewport->SetRootNode(this);
			_viewport->SetCamera(_camera.get());
			_viewport->SetClearMode(Vorn::Viewport::ClearMode::EveryFrame);
			_viewport->SetClearColor(Colorf(0.0f, 0.0f, 0.0f, 1.0f));
			// One command for each cell, kept and reused from frame to frame. The number is fixed
			// by the layer's size at this moment: 8 by 8 cells make 64.
			const std::int32_t tiles = layer.Width * layer.Height;
			for (std::int32_t i = 0; i < tiles; i++) {
				_renderCommands.push_back(std::make_unique<Vorn::RenderCommand>());
			}
		}

		ContentResolver& resolver = ContentResolver::Get();
		// Chosen at each call, so a change of the dithering preference takes effect without
		// building the target again.
		Vorn::Shader* program = resolver.GetPrecompiledShader(PreferencesCache::BackgroundDithering
				? Rendering::PrecompiledShader::TexturedBackgroundDither
				: Rendering::PrecompiledShader::TexturedBackground);
		Vorn::Material& material = _outputCommand.GetMaterial();
		if (program != nullptr && material.SetShader(program)) {
			material.ReserveUniformsDataMemory();
			// Four vertices of a strip make the two triangles of one rectangle.
			_outputCommand.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			// Unit 0 is where DrawBackground() binds the target; the value is written only when it
			// differs.
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexture"); sampler != nullptr && sampler->GetIntValue(0) != 0) {
				sampler->SetIntValue(0);
			}
		}
		// It left the chain after its last draw with that frame's state bits still set: cleared, it draws in the next frame.
		_viewport->ClearStateBits();
		Vorn::Viewport::GetChain().push_back(_viewport.get());
	}

	// A program may lack some of these uniforms, so each is looked up by name and skipped when it
	// is missing.
	void MainMenu::TexturedBackgroundPass::SetOutputUniforms(Vector2f viewSize, Vector2f shift, const Colorf& horizon)
	{
		Vorn::Material& material = _outputCommand.GetMaterial();
		if (auto* uniform = material.shaderUniforms.GetUniform("uViewSize")) {
			uniform->SetFloatValue(viewSize.X, viewSize.Y);
		}
		if (auto* uniform = material.shaderUniforms.GetUniform("uShift")) {
			uniform->SetFloatValue(shift.X, shift.Y);
		}
		if (auto* uniform = material.shaderUniforms.GetUniform("uHorizonColor")) {
			uniform->SetFloatValue(horizon.R, horizon.G, horizon.B, horizon.A);
		}
	}

	bool MainMenu::TexturedBackgroundPass::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		const Tiles::TileMapLayer& layer = _owner->_tileLayer;
		Rendering::BackgroundLayer tiles;
		tiles.Width = layer.Width;
		tiles.Height = layer.Height;
		// The first page holds the cells drawn here; without any page the pointer is null and the
		// layer has nothing to read.
		tiles.Cells = (layer.PageCount > 0 ? layer.TilePages[0].get() : nullptr);
		tiles.DrawsEmptyTiles = true;
		tiles.ReadsFlipFlags = false;
		Rendering::BackgroundTileSet tileSet;
		tileSet.Data = _owner->_tileSet.get();
		tileSet.Count = (tileSet.Data != nullptr ? tileSet.Data->TileCount : 0);
		// The views point at a local tile set and at the pass's own commands, so the tile set is
		// valid for the length of this call.
		Rendering::DrawBackgroundTiles(tiles, Haxel::Containers::ArrayView<const Rendering::BackgroundTileSet>(&tileSet, 1),
			Haxel::Containers::ArrayView<const std::unique_ptr<Vorn::RenderCommand>>(_renderCommands.data(), _renderCommands.size()), renderQueue);
		Rendering::FinishBackgroundDraw(_viewport.get(), _alreadyDrawn);
		return true;
	}

	void MainMenu::DrawBackground(Canvas* canvas)
	{
		// All three patterns must be present. If one is missing, the textured look is used even
		// when the preference asks for the other.
		const bool hasPatterns = (_metadata != nullptr && _metadata->FindAnimation(MenuElement::PatternSmall) != nullptr &&
			_metadata->FindAnimation(MenuElement::PatternMedium) != nullptr && _metadata->FindAnimation(MenuElement::PatternLarge) != nullptr);
		if (!PreferencesCache::EnableReforgedMainMenu && hasPatterns) {
			DrawPatternLayers(canvas);
			const Vorn::Recti content = GetContentBounds();
			DrawElement(MenuElement::Glow, 0, float(content.X + content.W / 2), float(content.Y) - 30.0f, 130, Alignment::Center,
				Colorf(1.0f, 1.0f, 1.0f, 0.14f), 16.0f, 10.0f, true, true);
			return;
		}

		Vorn::Texture* target = _texturedBackgroundPass.GetTarget();
		Vorn::RenderCommand& command = _texturedBackgroundPass.GetOutputCommand();
		// Target and shader come from the pass's Initialize(), and the queue exists while the
		// canvas draws; without any one of them there is nothing to submit.
		if (target == nullptr || command.GetMaterial().GetShaderProgram() == nullptr || canvas->GetCurrentRenderQueue() == nullptr) {
			return;
		}
		const Vector2f viewSize(float(canvas->ViewSize.X), float(canvas->ViewSize.Y));
		// Initialize() may have set another shader since the last draw, so the lookups are renewed
		// before the uniforms below are fetched.
		command.RefreshUniformLookups();
		if (auto* texRect = command.GetTexRectUniform()) {
			// Scale 1 and bias 0 on both axes: the whole texture.
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = command.GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(viewSize.X, viewSize.Y);
		}
		if (auto* color = command.GetColorUniform()) {
			color->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
		}
		_texturedBackgroundPass.SetOutputUniforms(viewSize, _texturedBackgroundPos, GetHorizonColor(_theme));
		command.GetMaterial().SetTexture(0, target);
		command.SetTransformation();
		command.SetLayer(0);
		// The queue receives the address of the pass's own command, which therefore has to stay
		// alive and unchanged until the queue is drawn.
		canvas->GetCurrentRenderQueue()->AddCommand(&command);
	}

	// Expects _metadata to be set, which DrawBackground() has checked. Everything that moves is
	// computed from AnimTime alone, so no state is kept between frames.
	void MainMenu::DrawPatternLayers(Canvas* canvas)
	{
		const float animTime = canvas->AnimTime;
		const Vector2f center(float(canvas->ViewSize.X / 2), float(canvas->ViewSize.Y / 2));
		// Swings between 0.56 and 0.64.
		const float pulse = 0.6f + 0.04f * std::sin(0.2f * animTime);
		// The first layer stays in the middle; the others wander up to 96 and 64 pixels from it on
		// each axis. Sine and cosine run at different rates, so the path is not a plain circle.
		const Vector2f centers[] = {
			center,
			center + Vector2f(96.0f * std::sin(0.37f * animTime), 96.0f * std::cos(0.31f * animTime)),
			center + Vector2f(64.0f * std::sin(0.25f * animTime), 64.0f * std::cos(0.32f * animTime)),
		};
		const float scales[] = {pulse, pulse, 0.6f + 0.2f * std::sin(0.4f * animTime)};
		const float angles[] = {-0.2f * animTime, 0.4f * animTime, 0.3f * animTime};
		for (std::size_t i = 0; i < std::size(PatternLayers); i++) {
			const PatternLayer& layer = PatternLayers[i];
			Resources::AnimationEntry* animation = _metadata->FindAnimation(layer.State);
			if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr) {
				continue;
			}
			Vorn::Texture& texture = *animation->Graphics->Texture;
			texture.SetMinFiltering(Vorn::SamplerFilter::Nearest);
			texture.SetMagFiltering(Vorn::SamplerFilter::Nearest);
			// The texture coordinates run up to 96, so without Repeat the pattern would not tile
			// across the quad.
			texture.SetWrap(Vorn::SamplerWrapping::Repeat);
			// Repeats enlarges the quad and the texture range alike, so one repeat stays a frame's
			// size times the scale. A 32 pixel frame with 20 repeats at scale 0.6 gives a quad of
			// 384 pixels and 19.2 for each repeat.
			const Vector2f size(float(animation->Graphics->FrameSize.X) * layer.Repeats * scales[i],
				float(animation->Graphics->FrameSize.Y) * layer.Repeats * scales[i]);
			canvas->DrawPalettedTextureRotated(texture, centers[i] - size * 0.5f, layer.Z, size, Vector4f(layer.Repeats, 0.0f, layer.Repeats, 0.0f),
				angles[i], Colorf(), false, paletteOffsetOf(*animation));
		}
	}

	void MainMenu::DrawTitle(Canvas* canvas)
	{
		const Vorn::Recti content = GetContentBounds();
		const float b = float(content.X + content.W / 2);
		const float viewHeight = float(canvas->ViewSize.Y);
		const float t = layoutFactor(viewHeight);
		const float c = byLayout(t, 12.0f, 30.0f);
		// The float just below 0.15, as the layout has always used.
		const float e = (t < 0.0f ? 0.85f : (t > 1.0f ? 1.0f : 0.14999998f * t + 0.85f));
		const float y = float(content.Y) - c;
		// What is left of the logo's entrance: 1 at its start, 0 at rest. With e = 1 the logo
		// shrinks from a scale of 6.4 to 0.8 and rises by 120 pixels on the way.
		const float w = 1.0f - _logoTransition;
		const float bigE = 1.2f * w + e;
		const float a = 7.0f * w + e;
		const float y0 = y + 120.0f * w;

		if (IsTouchActive() && GetSectionCount() > 1) {
			const float markerScale = byLayout(t, 0.7f, 1.0f);
			// Placed from y, not y0, so the marker does not take part in the entrance.
			DrawElement(MenuElement::BackMarker, -1, b, y - c, 580, Alignment::Center, Colorf(), markerScale, markerScale);
		}
		DrawElement(MenuElement::Logo, -1, b - 76.0f * bigE, y0 - 6.0f + 2.0f, 780, Alignment::Center, Colorf(0.0f, 0.0f, 0.0f, 0.3f), 0.8f * a, 0.8f * a);
		DrawElement(MenuElement::Logo, -1, b - 76.0f * bigE, y0 - 6.0f, 800, Alignment::Center, Colorf(), 0.8f * a, 0.8f * a);

		// Declared outside the font test because the version line below goes on with the same
		// count.
		std::int32_t textOffset = 0;
		if (_mediumFont != nullptr) {
			struct WordmarkPart
			{
				StringView Text;
				float X;
				// Unlike a distance from the text, this is the shadow's own position.
				float ShadowY;
				float TextY;
				float Scale;
				float AngleOffset;
				float Variance;
				float Speed;
				float CharSpacing;
				float ShadowAlpha;
				Colorf Color;
			};
			// The letters start at 3 times their size when e = 1, less than the logo's 8, and the
			// 60 * w below holds them further to the right until the entrance ends.
			const float grow = 2.0f * w + e;
			const WordmarkPart parts[] = {
				{"Zelk", b - 63.0f * bigE + 60.0f * w, y0 + 2.0f, y0, 0.75f * grow, 1.65f, 3.0f, 0.0f, 0.92f, 0.32f, Colorf(0.54f, 0.44f, 0.34f, 0.5f)},
				{"2", b - 19.0f * bigE + 60.0f * w, y0 - 6.0f, y0 - 8.0f, 0.5f * grow, 0.0f, 0.0f, 0.0f, 1.0f, 0.32f, Colorf(0.54f, 0.44f, 0.34f, 0.5f)},
				{"Solvane", b - 10.0f * bigE + 60.0f * w, y0 + 6.5f, y0 + 4.0f, 0.5f * grow, 0.4f, 1.2f, 0.46f, 0.8f, 0.3f, Colorf(0.60f, 0.42f, 0.42f, 0.5f)},
			};
			// Each shadow follows its text's motion: both runs count their characters from 0.
			std::int32_t shadowOffset = 0;
			for (const WordmarkPart& part : parts) {
				_mediumFont->DrawString(canvas, part.Text, shadowOffset, part.X, part.ShadowY, 820, Alignment::Left, Colorf(0.0f, 0.0f, 0.0f, part.ShadowAlpha),
					part.Scale, part.AngleOffset, part.Variance, part.Variance, part.Speed, part.CharSpacing, 1.0f);
			}
			for (const WordmarkPart& part : parts) {
				_mediumFont->DrawString(canvas, part.Text, textOffset, part.X, part.TextY, 900, Alignment::Left, part.Color, part.Scale, part.AngleOffset,
					part.Variance, part.Variance, part.Speed, part.CharSpacing, 1.0f);
			}
		}

		// In a low view the version line makes room as soon as a second section is open.
		if (viewHeight > 299.0f || GetSectionCount() < 2) {
			const Vorn::Rectf safe = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(canvas->ViewSize.X), viewHeight), canvas->ViewSize);
			const float d = byLayout(t, 4.0f, 10.0f);
			const StringView newest = (_rootController != nullptr ? _rootController->GetNewestVersion() : StringView());
			// The text is rebuilt when the answer changes, not in each frame. The flag covers the
			// first draw, where an empty answer would already equal the empty source.
			if (!_hasVersionText || newest != StringView(_versionTextSource)) {
				_versionText = FormatVersionText(newest);
				// The raw answer is kept, not the filtered one; otherwise an answer with a form
				// feed would never match and be formatted again in each frame.
				_versionTextSource = newest;
				_hasVersionText = true;
			}
			DrawStringShadow(_versionText, textOffset, safe.X + safe.W - 24.0f, safe.Y + safe.H - d, 700, Alignment::BottomRight, Font::DefaultColor, 0.7f, 0.4f,
				1.2f, 1.2f, 0.46f, 0.8f, 1.0f);
		}
	}

	void MainMenu::SpawnSnow(float timeMult)
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		// The + 1 keeps the divisor above 0. A timeMult of 1 gives 0 to 3 flakes, one of 0.3 gives
		// none, since floor(0.9) is 0.
		const std::uint32_t count = random.Next() % (std::uint32_t(std::floor(3.0f * timeMult)) + 1u);
		const Canvas* overlay = GetCanvas(MenuContainerBase::OverlayCanvas);
		const Vector2f view(float(overlay->ViewSize.X), float(overlay->ViewSize.Y));
		for (std::uint32_t n = 0; n < count; n++) {
			// Flakes start between half a view above the top edge and the middle of the view. The
			// range in x reaches 0.3 of a view past both sides, because flakes drift left and
			// would otherwise leave the right side bare.
			const float y = random.NextFloatRange(-0.5f * view.Y, 0.5f * view.Y);
			const float x = random.FastFloatRange(-0.3f * view.X, 1.3f * view.X);
			Resources::AnimationEntry* animation = (_metadata != nullptr ? _metadata->FindAnimation(MenuElement::Snowflake) : nullptr);
			if (animation == nullptr || animation->Graphics == nullptr) {
				continue;
			}
			const Resources::GenericGraphicResource& graphics = *animation->Graphics;
			// One factor sets size, speed and depth together, so a larger flake falls faster and
			// lies in front: 0.4 gives a depth of about 580, 1.1 about 720.
			const float f = random.FastFloatRange(0.4f, 1.1f);
			const float speedX = f * random.FastFloatRange(-1.6f, -1.2f);
			const float speedY = f * random.FastFloatRange(3.0f, 4.0f);
			const float accelerationX = f * random.FastFloatRange(-0.008f, 0.008f);
			// An animation that reports no frames is treated as having one, so the range is never
			// empty.
			const std::int32_t frame = animation->FrameOffset + std::int32_t(random.Next(0, std::uint32_t(std::max(animation->FrameCount, 1))));
			const float angle = random.FastFloatRange(0.0f, 6.2831853f);

			// The reference holds until the list grows again, which happens in the next round at
			// the earliest.
			Tiles::DestructibleDebris& flake = _snowParticles.emplace_back();
			flake.PosX = x;
			flake.PosY = y;
			flake.Depth = std::uint16_t(std::floor(200.0f * f + 500.0f));
			const Vorn::Recti rect = graphics.GetFrameRect(frame);
			flake.SizeX = float(rect.W);
			flake.SizeY = float(rect.H);
			flake.SpeedX = speedX;
			flake.SpeedY = speedY;
			flake.AccelerationX = accelerationX;
			// Made positive so that the fall never slows down, while the sideways drift may bend
			// either way.
			flake.AccelerationY = std::abs(accelerationX);
			flake.Scale = f;
			flake.ScaleSpeed = 0.0f;
			flake.Angle = angle;
			// The spin takes its sign and strength from the sideways speed.
			flake.AngleSpeed = 0.02f * speedX;
			flake.Alpha = 1.0f;
			flake.AlphaSpeed = 0.0f;
			flake.Time = SnowLifetime;
			// A missing or empty texture counts as 1 pixel wide, which avoids a division by zero
			// below.
			const float textureWidth = float(graphics.Texture != nullptr && graphics.Texture->GetWidth() > 0 ? graphics.Texture->GetWidth() : 1);
			const float textureHeight = float(graphics.Texture != nullptr && graphics.Texture->GetHeight() > 0 ? graphics.Texture->GetHeight() : 1);
			// Scale and bias pick the frame out of the sheet: a frame 16 wide at x = 32 in a sheet
			// of 128 gives 0.125 and 0.25.
			flake.TexScaleX = float(rect.W) / textureWidth;
			flake.TexBiasX = float(rect.X) / textureWidth;
			flake.TexScaleY = float(rect.H) / textureHeight;
			flake.TexBiasY = float(rect.Y) / textureHeight;
			// A plain pointer: the flake does not own the texture, which must stay loaded as long
			// as the flake is in the list.
			flake.DiffuseTexture = graphics.Texture.get();
			flake.PaletteOffset = paletteOffsetOf(*animation);
			flake.CollisionAction = 0;
		}
	}

	// Moves the flakes by timeMult frames. Leaving the view does not end a flake; its time and the
	// fade after it do. Removal changes the order of the list, which does no harm because each
	// flake carries its own depth.
	void MainMenu::AdvanceSnow(float timeMult)
	{
		for (std::size_t i = 0; i < _snowParticles.size();) {
			Tiles::DestructibleDebris& flake = _snowParticles[i];
			if (flake.Scale <= 0.0f || flake.Alpha <= 0.0f) {
				// The last flake takes its place and is examined next.
				flake = _snowParticles.back();
				_snowParticles.pop_back();
				continue;
			}
			flake.Time -= timeMult;
			if (flake.Time <= 0.0f) {
				// The fade takes off 0.02 a frame, about 50 frames from full alpha. The last step
				// is cut to what is left, so at a timeMult of 1 it lands exactly on 0 and the next
				// call removes the flake.
				flake.AlphaSpeed = (flake.Alpha < 0.02f ? -flake.Alpha : -0.02f);
			}
			// Position comes before speed: the formula v * t + a * t² / 2 needs the speed from the
			// start of the step. With a speed of 3.5, an acceleration of 0.004 and t = 2 the flake
			// moves 7.008.
			flake.PosX += flake.SpeedX * timeMult + 0.5f * flake.AccelerationX * timeMult * timeMult;
			flake.PosY += flake.SpeedY * timeMult + 0.5f * flake.AccelerationY * timeMult * timeMult;
			if (flake.AccelerationX != 0.0f) {
				// The cap works towards positive values only; a drift to the left is not limited.
				flake.SpeedX = std::min(flake.SpeedX + flake.AccelerationX * timeMult, 10.0f);
			}
			if (flake.AccelerationY != 0.0f) {
				flake.SpeedY = std::min(flake.SpeedY + flake.AccelerationY * timeMult, 10.0f);
			}
			flake.Alpha += flake.AlphaSpeed * timeMult;
			flake.Scale += flake.ScaleSpeed * timeMult;
			flake.Angle += flake.AngleSpeed * timeMult;
			i++;
		}
	}

	void MainMenu::DrawSnow(Canvas* canvas)
	{
		for (const Tiles::DestructibleDebris& flake : _snowParticles) {
			if (flake.DiffuseTexture == nullptr) {
				continue;
			}
			// The stored position is the flake's centre, so half the scaled size is taken off for
			// the corner.
			const Vector2f size(flake.SizeX * flake.Scale, flake.SizeY * flake.Scale);
			// A long step can push alpha below 0, and the flake is removed only by the next
			// AdvanceSnow(), so the value is clamped for this draw.
			canvas->DrawPalettedTextureRotated(*flake.DiffuseTexture, Vector2f(flake.PosX, flake.PosY) - size * 0.5f, flake.Depth, size,
				Vector4f(flake.TexScaleX, flake.TexBiasX, flake.TexScaleY, flake.TexBiasY), flake.Angle,
				Colorf(1.0f, 1.0f, 1.0f, std::clamp(flake.Alpha, 0.0f, 1.0f)), false, std::max(flake.PaletteOffset, -1));
		}
	}
}
