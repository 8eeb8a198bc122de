// What the character adds to the drawing of its sprite: recolouring with a palette of its own, the
// muzzle flash and the shield overlay queued beside the sprite, the glow it emits with its speed
// trail, and the sparkles of the sugar rush.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Primitives/Matrix4x4.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PrecompiledShaders.h"
#include "Zelk2/Rendering/SpritePrograms.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors
{
	namespace
	{
		constexpr AnimState FireShieldAnimation = AnimState(0x20000011);
		constexpr AnimState WaterShieldAnimation = AnimState(0x20000012);
		constexpr AnimState LightningShieldAnimation = AnimState(0x20000013);
		constexpr AnimState SparkleAnimation = AnimState(0x20000001);
		/** The state bit of an aiming-up pose. */
		constexpr std::uint32_t AimingUp = 0x40;

		// A missing graphic counts as not indexed, so callers may pass null.
		bool isIndexed(const Resources::GenericGraphicResource* graphics) noexcept
		{
			return graphics != nullptr && graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		}

		/** Whole pixels unless the "Unaligned Viewport" preference keeps the fractions. */
		float aligned(float value) noexcept
		{
			return (PreferencesCache::UnalignedViewport ? value : std::floor(value));
		}

		/** A sheet frame's rectangle normalised by the sheet size, as (width, x, height, y); mirrored when asked. */
		void setTexRect(Vorn::RenderCommand& command, const Resources::GenericGraphicResource& graphics, std::int32_t frame, bool mirrored)
		{
			const Vorn::Recti rect = graphics.GetFrameRect(frame);
			// Without a texture the width comes from the resource and the height falls back to 1.
			// The lower bound of 1 keeps the divisions valid.
			const float sheetW = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetWidth() : graphics.SheetWidth, 1));
			const float sheetH = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetHeight() : 1, 1));
			float w = float(rect.W) / sheetW;
			float x = float(rect.X) / sheetW;
			if (mirrored) {
				// Mirroring starts at the right edge and runs backwards: x 0.25 with width 0.125
				// becomes x 0.375 with width -0.125.
				x += w;
				w = -w;
			}
			if (auto* texRect = command.GetTexRectUniform()) {
				texRect->SetFloatValue(w, x, float(rect.H) / sheetH, float(rect.Y) / sheetH);
			}
		}

		/** A quad of (w, h) turned by `angle` about its centre, placed with its centre at (x, y). */
		Vorn::Matrix4x4f centredTransform(float x, float y, float w, float h, float angle) noexcept
		{
			const float s = std::sin(angle);
			const float c = std::cos(angle);
			Vorn::Matrix4x4f m;
			m[0] = Vorn::Vector4f(c, s, 0.0f, 0.0f);
			m[1] = Vorn::Vector4f(-s, c, 0.0f, 0.0f);
			// The quad is turned about its corner, so the turned half size is subtracted to bring
			// the centre to (x, y). A 20 by 10 quad at (100, 50) gets the corner (90, 45) at angle
			// 0 and (95, 60) at minus a quarter turn.
			m[3] = Vorn::Vector4f(x - (c * w * 0.5f - s * h * 0.5f), y - (s * w * 0.5f + c * h * 0.5f), 0.0f, 1.0f);
			return m;
		}

		/** The sprite or palette sprite program on `command` with its texture; false when it cannot draw. */
		bool useSpriteProgram(Vorn::RenderCommand& command, const Resources::GenericGraphicResource& graphics)
		{
			// The same answer picks the program and the way the palette is bound; the two have to
			// agree.
			const bool indexed = isIndexed(&graphics);
			if (!Rendering::UseTexturedSpriteProgram(command, indexed)) {
				return false;
			}
			Vorn::Material& material = command.GetMaterial();
			material.SetBlendingEnabled(true);
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
			ContentResolver::Get().ApplyPaletteToMaterial(&command, graphics.Texture.get(), indexed, 0);
			// Has to follow the choice of program, because the callers fetch their uniforms from
			// these lookups next.
			command.RefreshUniformLookups();
			return true;
		}

		// Creates the command on first use and reuses it in later frames. The slot owns it and the
		// queue is given only its address, so the slot must outlive the drawing of that queue.
		Vorn::RenderCommand& acquire(std::unique_ptr<Vorn::RenderCommand>& command)
		{
			if (command == nullptr) {
				command = std::make_unique<Vorn::RenderCommand>();
				// Four vertices of a triangle strip make one quad.
				command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			}
			return *command;
		}
	}

	// Returns the colour to recolour with, or 0 to keep the sprite's own colours. The level has
	// the first word; the preference is asked only in a local session where the palette is not
	// forced.
	std::uint32_t Player::ShouldUsePlayerPalette()
	{
		if (_level == nullptr) {
			return 0;
		}
		const std::uint32_t color = _level->GetPlayerPalette(this, _furColor);
		if (color == 0) {
			return 0;
		}
		if (!_level->IsLocalSession() || _level->IsPlayerPaletteForced(this)) {
			return color;
		}
		switch (PreferencesCache::ApplyCustomColors) {
			case 2: return color;
			// With 2 every local player is recoloured, with 1 only the first, and with any other
			// value nobody.
			case 1: return (_playerIndex == 0 ? color : 0);
			default: return 0;
		}
	}

	// Takes a palette slot for the present colour and character and gives back the old one. It has
	// to run again whenever either changes, as OnPerish does for a zivo. Slot -1 stands for no
	// palette of its own.
	void Player::RefreshColorPalette()
	{
		ContentResolver& resolver = ContentResolver::Get();
		if (resolver.IsHeadless()) {
			return;
		}
		const std::uint32_t color = ShouldUsePlayerPalette();
		std::int32_t slot = -1;
		if (color != 0) {
			const Resources::GenericGraphicResource* graphics = nullptr;
			if (_metadata != nullptr) {
				// The first animation that has graphics speaks for the whole set when deciding
				// whether the sprites can be recoloured.
				for (const Resources::AnimationEntry& animation : _metadata->Animations) {
					if (animation.Graphics != nullptr) {
						graphics = animation.Graphics;
						break;
					}
				}
			}
			if (isIndexed(graphics)) {
				slot = resolver.AcquirePlayerPalette(color, _playerType);
			} else {
				LOGW("Player sprites are not indexed - recoloring disabled");
			}
		}
		// The old slot is released only after the new one has been acquired, so an unchanged
		// colour is never given up before it is asked for again.
		if (_paletteSlot >= 0) {
			resolver.ReleasePlayerPalette(_paletteSlot);
		}
		_paletteSlot = slot;
		// Compared with what the renderer really uses, not with the old slot, so the override is
		// also corrected when the two differ.
		if (slot != _renderer._paletteOverride) {
			_renderer.SetPaletteOverride(slot);
		}
	}

	bool Player::OnDraw(Vorn::RenderQueue& queue)
	{
		const Resources::GenericGraphicResource* sheet = _renderer._graphics;
		// This check also guarantees the sheet, the metadata, the flash entry and its graphics,
		// which are used below without further tests; only the texture is still open.
		if (IsWeaponFlashShown()) {
			const Resources::AnimationEntry* flash = _metadata->FindAnimation(PlayerAnimationStates::WeaponFlashAnimation);
			if (flash->Graphics->Texture != nullptr) {
				const Resources::GenericGraphicResource& graphics = *flash->Graphics;
				Vorn::RenderCommand& command = acquire(_weaponFlashCommand);
				if (useSpriteProgram(command, graphics)) {
					// The random number is stored with the flash, not drawn here, so one flash
					// keeps its picture over several frames. A value of 7 with 3 frames picks
					// number 1.
					const std::int32_t frame = flash->FrameOffset + (flash->FrameCount > 0 ? std::int32_t(_weaponFlashRandom) % flash->FrameCount : 0);
					const Vorn::Recti rect = graphics.GetFrameRect(frame);
					// The flash shrinks with its remaining time down to a floor: time 8 gives 1.0,
					// while time 2 gives 0.25 and is raised to 0.4. The character's own factor is
					// applied after the floor.
					const float scale = std::max(0.4f, 0.125f * _weaponFlashTime) * GetCharacterInfo(_playerType).FlashScale;
					const float hx = float(sheet->Hotspot.X), hy = float(sheet->Hotspot.Y);
					const float gx = float(sheet->Gunspot.X), gy = float(sheet->Gunspot.Y);
					const bool left = IsFacingLeft();
					const bool up = _animation != nullptr && (_animation->State & AimingUp) != 0;
					float x, y;
					if (up) {
						// When aiming up, the flash is raised by its whole height and sits in line
						// with the gunspot, without the sideways 7 pixels used below.
						y = _position.Y - (hy - gy - 3.0f) - float(rect.H);
						x = (left ? _position.X + (hx - gx) : _position.X + (gx - hx));
					} else {
						y = _position.Y - (hy - gy);
						// Both sides mirror each other: with hotspot 20 and gunspot 30 the flash
						// lies 17 pixels to the right of the position, or 17 to the left when
						// facing left.
						x = (left ? _position.X + (hx - gx - 7.0f) : _position.X + (gx - hx + 7.0f));
					}
					x = aligned(x);
					y = aligned(y);
					// Only the sideways flash is mirrored; the upward one gets its direction from
					// the rotation below.
					setTexRect(command, graphics, frame, left && !up);
					if (auto* spriteSize = command.GetSpriteSizeUniform()) {
						spriteSize->SetFloatValue(float(rect.W), float(rect.H) * scale);
					}
					if (auto* color = command.GetColorUniform()) {
						color->SetFloatValue(1.0f, 1.0f, 1.0f, 1.8f);
					}
					// The scale acts on the height before the turn, so a flash pointing up becomes
					// narrower, not shorter.
					command.SetTransformation(centredTransform(x, y, float(rect.W), float(rect.H) * scale, up ? -std::numbers::pi_v<float> * 0.5f : 0.0f));
					// Lies between the sprite and the front of the shield, which is drawn at 4
					// above.
					command.SetLayer(std::uint16_t(_renderer.GetLayer() + 2));
					queue.AddCommand(&command);
				}
			}
		}
		const float levelTime = (_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		DrawShieldEffect(queue, _activeShield, _metadata, _position, _renderer.GetLayer(), _shieldCommands, _shieldTime, levelTime);
		return false;
	}

	// The gunspot is treated as missing only when both of its coordinates are absent. OnDraw
	// relies on this method for its null checks, so a test removed here must be added there.
	bool Player::IsWeaponFlashShown() const
	{
		const Resources::GenericGraphicResource* sheet = _renderer._graphics;
		if (!(_weaponFlashTime > 0.0f) || _inWater || _transition != nullptr || sheet == nullptr || _metadata == nullptr) {
			return false;
		}
		if (sheet->Gunspot.X == Resources::GenericGraphicResource::AbsentSpot && sheet->Gunspot.Y == Resources::GenericGraphicResource::AbsentSpot) {
			return false;
		}
		const Resources::AnimationEntry* flash = _metadata->FindAnimation(PlayerAnimationStates::WeaponFlashAnimation);
		return flash != nullptr && flash->Graphics != nullptr;
	}

	// Full strength while at least 100 is left, then a straight fade: 50 gives 0.5 and 0 gives 0.
	float Player::GetShieldOverlayAlpha(float shieldTime) noexcept
	{
		return std::clamp(0.01f * shieldTime, 0.0f, 1.0f);
	}

	// Shrinks only at the very end: from 25 upwards the size is full, 12.5 gives 0.8 and 0 gives
	// 0.6. By then the overlay has already faded to a quarter or less.
	float Player::GetShieldOverlayScale(float shieldTime) noexcept
	{
		return std::clamp(0.016f * shieldTime + 0.6f, 0.6f, 1.0f);
	}

	// Works from its parameters alone. Water is a single animated sprite in front; fire and
	// lightning are two shader quads, one behind and one in front of the character. The commands
	// belong to the caller and have to live until the queue is drawn.
	void Player::DrawShieldEffect(Vorn::RenderQueue& queue, ShieldType type, Resources::Metadata* metadata, const Vorn::Vector2f& pos,
		std::uint16_t layer, ShieldCommands& commands, float shieldTime, float levelTime)
	{
		if (type == ShieldType::None || metadata == nullptr || ContentResolver::Get().IsHeadless()) {
			return;
		}
		const float t = levelTime;
		const float a = GetShieldOverlayAlpha(shieldTime);
		const float k = GetShieldOverlayScale(shieldTime);

		if (type == ShieldType::Water) {
			const Resources::AnimationEntry* animation = metadata->FindAnimation(WaterShieldAnimation);
			if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr) {
				return;
			}
			const Resources::GenericGraphicResource& graphics = *animation->Graphics;
			Vorn::RenderCommand& command = acquire(commands.Front);
			if (!useSpriteProgram(command, graphics)) {
				return;
			}
			// The frame follows the level's clock and not the shield's own time: at 50 the product
			// is 12, which is frame 4 of an animation with 8.
			const std::int32_t frame = animation->FrameOffset + (animation->FrameCount > 0 ? std::int32_t(std::floor(0.24f * t)) % animation->FrameCount : 0);
			const Vorn::Recti rect = graphics.GetFrameRect(frame);
			Vorn::Vector2f offset(float(rect.W) * 0.5f, float(rect.H) * 0.5f);
			if (!graphics.Frames.empty()) {
				offset.X -= float(graphics.Hotspot.X);
				offset.Y -= float(graphics.Hotspot.Y);
			}
			const float x = aligned(pos.X - offset.X * k);
			const float y = aligned(pos.Y - offset.Y * k);
			setTexRect(command, graphics, frame, false);
			if (auto* spriteSize = command.GetSpriteSizeUniform()) {
				spriteSize->SetFloatValue(float(rect.W) * k, float(rect.H) * k);
			}
			if (auto* color = command.GetColorUniform()) {
				color->SetFloatValue(1.0f, 1.0f, 1.0f, a);
			}
			Vorn::Matrix4x4f m;
			m[3] = Vorn::Vector4f(x, y, 0.0f, 1.0f);
			command.SetTransformation(m);
			command.SetLayer(std::uint16_t(layer + 4));
			queue.AddCommand(&command);
			return;
		}

		const bool lightning = (type == ShieldType::Lightning);
		// Water and None have been dealt with, so whatever is not lightning is drawn as fire.
		const Resources::AnimationEntry* animation = metadata->FindAnimation(lightning ? LightningShieldAnimation : FireShieldAnimation);
		if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr) {
			return;
		}
		Vorn::Shader* program = ContentResolver::Get().GetPrecompiledShader(lightning ? Rendering::PrecompiledShader::ShieldLightning
																				   : Rendering::PrecompiledShader::ShieldFire);
		if (program == nullptr) {
			return;
		}
		// The side is 70 at full size and 42 at the smallest scale. Lightning also pulses by up to
		// 4 either way.
		float z = 70.0f * k;
		if (lightning) {
			z += 4.0f * std::sin(0.06f * t);
		}
		// Half the side is taken off to centre the quad: a position of 100 with side 70 starts at
		// 65.
		const float corner[2] = {aligned(pos.X - z * 0.5f), aligned(pos.Y - z * 0.5f)};
		// These are not frames of a sheet but values that drift with time, with different signs
		// for the two quads so that they move against each other. The position terms shift the
		// pattern as the player moves.
		const Vorn::Vector4f texRects[2] = {
			lightning ? Vorn::Vector4f(-0.008f * t + 0.001f * pos.X, 0.006f * t - std::sin(0.006f * t) + 0.001f * pos.Y, -std::sin(0.015f * t), 0.006f * t)
					  : Vorn::Vector4f(-0.008f * t + 0.003f * pos.X, 0.006f * t - std::sin(0.006f * t), -std::sin(0.015f * t), 0.003f * pos.Y + 0.006f * t),
			lightning ? Vorn::Vector4f(0.006f * t + 0.001f * pos.X, 0.001f * pos.Y + std::sin(0.006f * t), std::sin(0.015f * t), -0.006f * t)
					  : Vorn::Vector4f(0.006f * t, 0.003f * pos.Y + std::sin(0.006f * t), 0.003f * pos.X + std::sin(0.015f * t), -0.006f * t),
		};
		const Vorn::Vector4f colors[2] = {Vorn::Vector4f(2.0f, 2.0f, 0.8f, 0.9f * a), Vorn::Vector4f(2.0f, 2.0f, 1.0f, a)};
		// Signed, so that subtracting 4 from a small layer gives a negative number instead of
		// wrapping to a huge one. Layer 2 gives -2, which the clamp below turns into 0.
		const std::int32_t layers[2] = {std::int32_t(layer) - 4, std::int32_t(layer) + 4};
		std::unique_ptr<Vorn::RenderCommand>* slots[2] = {&commands.Behind, &commands.Front};
		for (std::int32_t i = 0; i < 2; i++) {
			Vorn::RenderCommand& command = acquire(*slots[i]);
			Vorn::Material& material = command.GetMaterial();
			// Uniform memory and the sampler belong to the program, so they are set up only when
			// SetShader reports success. The values that change with each frame are written below
			// in either case.
			if (material.SetShader(program)) {
				material.ReserveUniformsDataMemory();
				command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
				if (auto* sampler = material.shaderUniforms.GetUniform("uTexture")) {
					sampler->SetIntValue(0);
				}
			}
			material.SetBlendingEnabled(true);
			// With One as the second factor the colour is added to what is already there, so the
			// overlay brightens the scene and never darkens it.
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::One);
			material.SetTexture(0, animation->Graphics->Texture.get());
			command.RefreshUniformLookups();
			if (auto* texRect = command.GetTexRectUniform()) {
				texRect->SetFloatValue(texRects[i].X, texRects[i].Y, texRects[i].Z, texRects[i].W);
			}
			if (auto* spriteSize = command.GetSpriteSizeUniform()) {
				spriteSize->SetFloatValue(z, z);
			}
			if (auto* color = command.GetColorUniform()) {
				color->SetFloatValue(colors[i].X, colors[i].Y, colors[i].Z, colors[i].W);
			}
			Vorn::Matrix4x4f m;
			m[3] = Vorn::Vector4f(corner[0], corner[1], 0.0f, 1.0f);
			command.SetTransformation(m);
			command.SetLayer(std::uint16_t(std::clamp(layers[i], 0, 65535)));
			queue.AddCommand(&command);
		}
	}

	// The player's own light, without the trail. It grows and brightens while a sugar rush lasts;
	// otherwise its brightness is 0 and only its intensity counts.
	void Player::OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = 1.0f;
		if (_sugarRushLeft > 0.0f) {
			light.Brightness = 0.4f;
			light.RadiusNear = 60.0f;
			light.RadiusFar = 180.0f;
		} else {
			light.Brightness = 0.0f;
			light.RadiusNear = 40.0f;
			light.RadiusFar = 110.0f;
		}
	}

	// The player's own light goes in first, followed by the stored lights of the speed trail.
	void Player::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		OnEmitPrimaryLights(lights);
		for (const LightEmitter& light : _trail) {
			lights.push_back(light);
		}
	}

	// Throws one small sparkle from the given position with random frame, direction, size and
	// angle. Without a tile map, metadata or sparkle graphics it does nothing.
	void Player::CreateSparkleDebris(ILevelHandler* level, Resources::Metadata* metadata, const Vorn::Vector2f& pos, std::uint16_t layer)
	{
		Tiles::TileMap* tileMap = (level != nullptr ? level->GetTileMap() : nullptr);
		if (tileMap == nullptr || metadata == nullptr) {
			return;
		}
		const Resources::AnimationEntry* animation = metadata->FindAnimation(SparkleAnimation);
		if (animation == nullptr || animation->Graphics == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		Vorn::RandomGenerator& random = Vorn::Random();
		const std::int32_t frame = animation->FrameOffset + (animation->FrameCount > 0 ? std::int32_t(random.Next(0u, std::uint32_t(animation->FrameCount))) : 0);
		const Vorn::Recti rect = graphics.GetFrameRect(frame);
		const float sheetW = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetWidth() : graphics.SheetWidth, 1));
		const float sheetH = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetHeight() : 1, 1));

		Tiles::DestructibleDebris debris;
		debris.PosX = pos.X;
		debris.PosY = pos.Y;
		// Computed as a signed number and held at 0, because layers 0 and 1 would otherwise wrap
		// round to the very front.
		debris.Depth = std::uint16_t(std::max(std::int32_t(layer) - 2, 0));
		debris.SizeX = float(rect.W);
		debris.SizeY = float(rect.H);
		debris.PivotX = float(rect.W) * 0.5f - float(graphics.Hotspot.X);
		debris.PivotY = float(rect.H) * 0.5f - float(graphics.Hotspot.Y);
		debris.SpeedX = random.NextFloatRange(-4.0f, 4.0f);
		// Negative is upwards, so each sparkle starts by rising. With the acceleration of 0.2 a
		// start at -4 turns to falling after 20 steps.
		debris.SpeedY = random.NextFloatRange(-4.0f, -2.2f);
		debris.AccelerationX = 0.0f;
		debris.AccelerationY = 0.2f;
		debris.Scale = random.NextFloatRange(0.1f, 0.5f);
		debris.ScaleSpeed = -0.002f;
		debris.Angle = random.NextFloatRange(0.0f, 2.0f * std::numbers::pi_v<float>);
		// The spin follows the sideways speed in direction and strength: a speed of 4 turns by
		// 0.16 a step.
		debris.AngleSpeed = debris.SpeedX * 0.04f;
		debris.Alpha = 1.0f;
		// From 1.0 this reaches 0 after about 56 steps, well before the time of 160 is up, so the
		// fade ends the sparkle's visible life. The smallest ones shrink to nothing even sooner,
		// after 50.
		debris.AlphaSpeed = -0.018f;
		debris.Time = 160.0f;
		debris.Elasticity = 0.8f;
		debris.TexScaleX = float(rect.W) / sheetW;
		debris.TexBiasX = float(rect.X) / sheetW;
		debris.TexScaleY = float(rect.H) / sheetH;
		debris.TexBiasY = float(rect.Y) / sheetH;
		debris.DiffuseTexture = graphics.Texture.get();
		// -1 marks a texture that carries its own colours and needs no palette.
		debris.PaletteOffset = (isIndexed(&graphics) ? std::int32_t(animation->PaletteOffset) : -1);
		debris.CollisionAction = 0;
		// Checked only at the end, so the same number of random values is drawn whether or not
		// particles are shown.
		if (PreferencesCache::ParticleQuality != 0) {
			tileMap->AddDebris(debris);
		}
	}
}
