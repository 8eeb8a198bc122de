// How an actor loses health and perishes, how the Freezer freezes it and fire thaws it, how its ice
// breaks, and the remains it leaves: particle debris cut from its frame in the style of what killed
// it, and whole frames thrown up. Every debris operation tells the level first, so that a
// multiplayer server can repeat it on its clients even when nothing is drawn here.

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

using Vorn::Vector2f;
using Zelk2::Tiles::DestructibleDebris;

namespace Zelk2::Actors
{
	namespace
	{
		/** Frames a Freezer shot freezes for; an upgraded one freezes longer. */
		constexpr float FreezeFrames = 180.0f;
		constexpr float UpgradedFreezeFrames = 280.0f;
		/** Explosion kinds of the ice: shards thrown with gravity, and the flash when it breaks. */
		constexpr std::int32_t IceShardKind = 15;
		constexpr std::int32_t IceFlashKind = 8;
		constexpr std::int32_t IceShardsOnThaw = 10;
		constexpr std::int32_t IceShardsOnDeath = 20;
		constexpr std::int32_t ShardDepthAbove = 10;
		constexpr std::int32_t FlashDepthAbove = 90;
		/** The standard debris flies off at this multiple of the normalised direction. */
		constexpr float StandardDebrisForce = 1.4f;
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

		/** A position truncated to whole pixels, kept inside the int32 range. */
		std::int32_t wholePixels(float value) noexcept
		{
			// The largest float below 2^31. INT_MAX itself would round up to 2^31 as a float, and
			// converting that to int32 is undefined.
			constexpr float limit = 2147483520.0f;
			// Only NaN differs from itself, and it would pass through the clamp unchanged, so it
			// is turned into 0 here.
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}

		// Turns a rectangle in texture pixels into fractions of the texture: the scale is its
		// size, the bias its top left corner. In a texture 256 wide, x = 64 and w = 32 give a bias
		// of 0.25 and a scale of 0.125. The texture's width and height are divisors, so callers
		// must have ruled out zero beforehand.
		void setTextureRect(DestructibleDebris& debris, const Vorn::Texture& texture, float x, float y, float w, float h) noexcept
		{
			const float textureWidth = float(texture.GetWidth());
			const float textureHeight = float(texture.GetHeight());
			debris.TexScaleX = w / textureWidth;
			debris.TexBiasX = x / textureWidth;
			debris.TexScaleY = h / textureHeight;
			debris.TexBiasY = y / textureHeight;
		}

		/** A piece's speed away from the frame's middle: (4r - 2 + offset) × (spread × r + least) / size, two fresh draws. */
		float scatteredSpeed(Vorn::RandomGenerator& random, float offset, float spread, float least, float size) noexcept
		{
			// The draws are separate statements because the order of evaluation within one
			// expression is not fixed. With both at 0.5, offset -16, spread 3, least 2 and size
			// 32, the result is -16 × 3.5 / 32 = -1.75.
			const float r0 = random.NextFloat();
			const float r1 = random.NextFloat();
			return (4.0f * r0 - 2.0f + offset) * (spread * r1 + least) / size;
		}

		// Reads through the pointer without a test, so callers check for null first.
		bool isFireShot(ActorBase* actor) noexcept
		{
			return actor->CastTo(TypeIds::ToasterShot) != nullptr || actor->CastTo(TypeIds::FireShieldShot) != nullptr;
		}
	}

	// Damage above the remaining health ends at exactly 0: 5 taken from 3 gives 0, not -2. Damage
	// equal to the health also gives 0, and both lead to OnPerish. An amount of 0 calls neither
	// handler.
	void ActorBase::DecreaseHealth(std::int32_t amount, ActorBase* collider)
	{
		if (amount == 0) {
			return;
		}
		// A negative amount heals; the sum is kept inside the int32 range.
		_hitPoints = (amount > _hitPoints ? 0 : std::int32_t(std::min<std::int64_t>(std::int64_t(_hitPoints) - amount, INT_MAX)));
		if (_hitPoints > 0) {
			OnHealthChanged(collider);
		} else {
			OnPerish(collider);
		}
	}

	// Health is cleared first, so OnPerish already finds it at 0 however much was left. The caller
	// gets OnPerish's own answer, which DecreaseHealth drops.
	bool ActorBase::Perish(ActorBase* collider)
	{
		_hitPoints = 0;
		return OnPerish(collider);
	}

	// Only sets up the frozen state; CountDownFrozen runs it down and BreakIce ends it. Fire and
	// Thunderbolt shots cut the remaining count to at most 1, and since a count of 0 stays 0, they
	// do nothing here to an actor that is not frozen.
	void ActorBase::HandleFreezeCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return;
		}
		if (other->CastTo(TypeIds::FreezerShot) != nullptr) {
			// The cast may give null even though the type id matched, so the owner and the upgrade
			// bits are read only after a test. Without a shot object the actor still freezes, for
			// the shorter time.
			Weapons::ShotBase* shot = other->As<Weapons::ShotBase>();
			ActorBase* owner = (shot != nullptr ? shot->_owner.get() : nullptr);
			// A player's own shot does not freeze it.
			if (owner != nullptr && owner->CastTo(TypeIds::Player) != nullptr && owner == this) {
				// Leaving here also spares the shot, which would otherwise perish below.
				return;
			}
			// Stays set until BreakIce clears it.
			_renderer._paused = true;
			// The lowest upgrade bit selects the longer time. The count is replaced, not added to:
			// a plain shot that hits with 100 frames left sets it back to 180.
			_freezeFrames = (shot != nullptr && (shot->_upgrades & 0x01) != 0 ? UpgradedFreezeFrames : FreezeFrames);
			other->Perish();
		} else if (isFireShot(other) || other->CastTo(TypeIds::ThunderboltShot) != nullptr) {
			// The ice breaks on the next update.
			_freezeFrames = std::min(_freezeFrames, 1.0f);
		}
	}

	// Undoes what freezing did to the renderer, the pause and the mask, then shows the shards and
	// the flash. It leaves _freezeFrames alone, because CountDownFrozen has already brought it to
	// 0 or below when it calls this.
	void ActorBase::BreakIce()
	{
		_renderer._paused = false;
		_renderer.SetRendererType(RendererType::Default);
		const float scale = GetIceShrapnelScale();
		const std::int32_t x = wholePixels(_position.X);
		const std::int32_t y = wholePixels(_position.Y);
		const std::int32_t layer = std::int32_t(_renderer.GetLayer());
		for (std::int32_t i = 0; i < IceShardsOnThaw; i++) {
			Explosion::Create(_level, Vorn::Vector3i(x, y, layer + ShardDepthAbove), IceShardKind, scale);
		}
		Explosion::Create(_level, Vorn::Vector3i(x, y, layer + FlashDepthAbove), IceFlashKind, scale);
		if (_level != nullptr) {
			_level->PlayCommonSfx(CommonContent::IceBreak, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
	}

	// Returns true while the actor is still frozen after this step. From 180 with a timeMult of 1,
	// the first 179 calls return true; the 180th reaches 0, breaks the ice and returns false, so
	// the caller already sees a thawed actor on that step.
	bool ActorBase::CountDownFrozen(float timeMult)
	{
		// Written as a negation so that a NaN count also reads as not frozen.
		if (!(_freezeFrames > 0.0f)) {
			return false;
		}
		_freezeFrames -= timeMult;
		if (_freezeFrames > 0.0f) {
			// HandleFreezeCollision does not set the mask, so it first appears here. Setting it on
			// every frozen step also overrides a renderer type chosen in between.
			_renderer.SetRendererType(RendererType::FrozenMask);
			return true;
		}
		BreakIce();
		return false;
	}

	// Picks the style of the debris by priority: the killer's kind first, then water, then ice. A
	// frozen actor killed by a fire shot therefore burns, and one that perishes frozen below the
	// water line gets the underwater style rather than ice shards.
	void ActorBase::CreatePerishDebris(ActorBase* collider)
	{
		ParticleDebrisEffect effect;
		const bool thunderbolt = (collider != nullptr && collider->CastTo(TypeIds::ThunderboltShot) != nullptr);
		if (collider != nullptr && isFireShot(collider)) {
			effect = ParticleDebrisEffect::Burn;
		} else if (thunderbolt) {
			// Y grows downwards, so a position greater than the water level lies below the
			// surface.
			effect = ParticleDebrisEffect::Lightning;
		} else if (_level != nullptr && _position.Y > _level->GetWaterLevel()) {
			effect = ParticleDebrisEffect::Underwater;
		} else if (_freezeFrames > 0.0f) {
			effect = ParticleDebrisEffect::Frozen;
		} else {
			effect = ParticleDebrisEffect::Standard;
		}

		Vector2f direction;
		if (collider == nullptr) {
			direction = Vector2f();
		} else if (collider->CastTo(TypeIds::Pole) != nullptr || collider->CastTo(TypeIds::PushBox) != nullptr) {
			// Crushed from above: the pieces fly up.
			direction = Vector2f(0.0f, -1.0f);
		} else if (thunderbolt) {
			// Points from the shot to the actor, so the pieces fly away from it whatever the
			// shot's own velocity is.
			direction = _position - collider->_position;
		} else {
			direction = collider->_velocity;
		}
		// In what is drawn here only the standard style uses the direction; the level is given it
		// for every style.
		CreateParticleDebrisOnPerish(effect, direction);
	}

	void ActorBase::CreateParticleDebrisOnPerish(ParticleDebrisEffect effect, const Vector2f& speed)
	{
		if (_level == nullptr) {
			return;
		}
		_level->HandleCreateParticleDebrisOnPerish(this, effect, speed);

		Tiles::TileMap* tileMap = _level->GetTileMap();
		ShownFrame frame;
		// The order of these tests matters: frame.Graphics is filled in only when GetShownFrame
		// returns true.
		if (tileMap == nullptr || !GetShownFrame(frame) || frame.Graphics->Texture == nullptr) {
			return;
		}
		const Vorn::Texture& texture = *frame.Graphics->Texture;
		// Both sizes are divisors in setTextureRect and upper limits of the clamps below, which
		// need a limit that is not under 0.
		if (texture.GetWidth() <= 0 || texture.GetHeight() <= 0) {
			return;
		}

		// Ice replaces the pieces of the frame altogether. This branch comes before the test of
		// ParticleQuality, so the shards and the sound do not depend on that setting.
		if (effect == ParticleDebrisEffect::Frozen) {
			const std::int32_t x = wholePixels(_position.X);
			const std::int32_t y = wholePixels(_position.Y);
			const std::int32_t depth = std::int32_t(_renderer.GetLayer()) + ShardDepthAbove;
			for (std::int32_t i = 0; i < IceShardsOnDeath; i++) {
				Explosion::CreateDefault(_level, Vorn::Vector3i(x, y, depth), IceShardKind);
			}
			_level->PlayCommonSfx(CommonContent::IceBreak, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
			return;
		}

		const bool blocks = (effect == ParticleDebrisEffect::Underwater || effect == ParticleDebrisEffect::Dissolve ||
			effect == ParticleDebrisEffect::Burn || effect == ParticleDebrisEffect::Lightning);
		if (!blocks) {
			// Takes the standard style and every effect not listed above.
			CreateStandardDebris(*tileMap, frame, speed);
			return;
		}
		if (PreferencesCache::ParticleQuality == 0) {
			return;
		}

		// A frame cannot be larger than the picture it lies in: a forged frame table must not make millions of pieces.
		const std::int32_t w = std::clamp(frame.Source.W, 0, texture.GetWidth());
		const std::int32_t h = std::clamp(frame.Source.H, 0, texture.GetHeight());
		if (w <= 0 || h <= 0) {
			return;
		}
		// The untrimmed width, needed to mirror positions, because the trim is measured from the
		// left edge of the full frame.
		const float fw = float(frame.FullSize.X);
		const Vector2f origin = _position - Vector2f(float(frame.Hotspot.X), float(frame.Hotspot.Y));
		const bool indexed = frame.Graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		// -1 marks a picture without the Indexed flag.
		const std::int32_t paletteOffset = (indexed && _animation != nullptr ? std::int32_t(_animation->PaletteOffset) : -1);
		const bool facingLeft = IsFacingLeft();
		const float mirror = (facingLeft ? -1.0f : 1.0f);
		// The distance between pieces in pixels, and so their number: a 32 × 32 frame gives 8 × 8
		// = 64 pieces at 4, but 11 × 11 = 121 at 3.
		const std::int32_t step = (effect == ParticleDebrisEffect::Dissolve ? 3 : 4);
		const float halfW = float(w / 2);
		const float halfH = float(h / 2);
		// Dividing by the frame's size makes the speed depend on where a piece lies relative to
		// the frame, so large frames do not burst faster than small ones.
		const float fwf = float(w);
		const float fhf = float(h);
		Vorn::RandomGenerator& random = Vorn::Random();

		for (std::int32_t row = 0; row < h; row += step) {
			for (std::int32_t col = 0; col < w; col += step) {
				const float cx = float(col) - halfW;
				const float cy = float(row) - halfH;
				DestructibleDebris debris;
				// Facing left, the column is counted from the right edge of the full frame. With a
				// width of 32, a trim of 4 and column 8, the piece starts at 12 facing right and
				// at 20 facing left.
				debris.PosX = (facingLeft ? origin.X + (fw - float(frame.Trim.X) - float(col)) : origin.X + float(frame.Trim.X) + float(col));
				debris.PosY = origin.Y + float(frame.Trim.Y) + float(row);
				debris.Depth = _renderer.GetLayer();
				debris.Elasticity = 0.8f;
				float size = 0.0f;
				switch (effect) {
					case ParticleDebrisEffect::Underwater: {
						size = 3.0f * random.FastFloatRange(0.2f, 1.1f);
						debris.SpeedX = (cx + random.FastFloatRange(-2.0f, 2.0f)) * random.FastFloatRange(1.0f, 3.0f) / fwf * mirror;
						debris.SpeedY = (cy + random.FastFloatRange(-2.0f, 2.0f)) * random.FastFloatRange(1.0f, 3.0f) / fhf * mirror;
						debris.Scale = 1.0f;
						debris.ScaleSpeed = 0.0f;
						debris.AlphaSpeed = -0.004f;
						debris.Time = random.FastFloatRange(300.0f, 340.0f);
						debris.CollisionAction = DestructibleDebris::StopOnTiles;
						break;
					}
					case ParticleDebrisEffect::Dissolve: {
						size = 2.0f * (0.4f + 0.7f * random.NextFloat());
						debris.SpeedX = scatteredSpeed(random, cx, 3.0f, 2.0f, fwf) * mirror;
						debris.SpeedY = scatteredSpeed(random, cy, 3.0f, 2.0f, fhf) * mirror;
						debris.Scale = 1.2f;
						debris.ScaleSpeed = -0.004f;
						debris.AlphaSpeed = -0.01f;
						debris.Time = 280.0f;
						debris.CollisionAction = DestructibleDebris::StopOnTiles;
						break;
					}
					case ParticleDebrisEffect::Burn: {
						size = 3.0f * (0.8f + 0.3f * random.NextFloat());
						debris.SpeedX = scatteredSpeed(random, cx, 1.5f, 0.5f, fwf) * mirror;
						// Burning pieces scatter only sideways. Their vertical speed ignores the
						// row and starts at or just above 0, and the acceleration then pulls them
						// down.
						debris.SpeedY = 0.2f * random.NextFloat();
						debris.AccelerationY = 0.06f;
						debris.Scale = 1.0f;
						debris.ScaleSpeed = 0.0f;
						debris.AlphaSpeed = -0.001f;
						debris.Time = 320.0f;
						debris.CollisionAction = DestructibleDebris::BounceOnTiles;
						break;
					}
					// Only Lightning gets here, since the test of `blocks` lets four effects
					// through and the other three have their own case. Its pieces have by far the
					// shortest time, about 10 to 50 against 280 and more.
					default: {
						size = 3.0f * (0.4f + 0.7f * random.NextFloat());
						debris.SpeedX = scatteredSpeed(random, cx, 2.0f, 2.0f, fwf) * mirror;
						debris.SpeedY = scatteredSpeed(random, cy, 2.0f, 2.0f, fhf) * mirror;
						debris.Scale = 1.0f;
						debris.ScaleSpeed = -0.004f;
						debris.AlphaSpeed = -0.004f;
						debris.Time = 10.0f + 40.0f * random.NextFloat();
						debris.CollisionAction = DestructibleDebris::StopOnTiles;
						break;
					}
				}
				debris.SizeX = size;
				debris.SizeY = size;
				debris.Alpha = 1.0f;
				// The rectangle sampled is as large as the piece drawn, so the picture keeps its
				// pixel size at a scale of 1.
				setTextureRect(debris, texture, float(frame.Source.X + col), float(frame.Source.Y + row), size, size);
				debris.DiffuseTexture = const_cast<Vorn::Texture*>(&texture);
				debris.PaletteOffset = paletteOffset;
				tileMap->AddDebris(debris);
			}
		}
	}

	// Standard debris without a choice by killer or surroundings. The level is told the same
	// effect that is drawn.
	void ActorBase::CreateParticleDebris(const Vector2f& speed)
	{
		if (_level == nullptr) {
			return;
		}
		_level->HandleCreateParticleDebrisOnPerish(this, ParticleDebrisEffect::Standard, speed);
		Tiles::TileMap* tileMap = _level->GetTileMap();
		ShownFrame frame;
		if (tileMap != nullptr && GetShownFrame(frame) && frame.Graphics->Texture != nullptr) {
			CreateStandardDebris(*tileMap, frame, speed);
		}
	}

	// Only the direction of `speed` counts, not its length: (3, 4) has length 5 and becomes (0.84,
	// 1.12), of length 1.4. A length that is zero, infinite or NaN gives no direction at all,
	// which avoids dividing by it.
	void ActorBase::CreateStandardDebris(Tiles::TileMap& tileMap, const ShownFrame& frame, const Vector2f& speed)
	{
		const float length = std::sqrt(speed.X * speed.X + speed.Y * speed.Y);
		const Vector2f direction = (length > 0.0f && std::isfinite(length) ? speed * (StandardDebrisForce / length) : Vector2f());
		const std::int32_t paletteOffset = (_animation != nullptr ? std::int32_t(_animation->PaletteOffset) : 0);
		tileMap.CreateParticleDebris(frame.Graphics, paletteOffset, Vorn::Vector3f(_position.X, _position.Y, float(_renderer.GetLayer())), direction,
			_renderer._currentFrame, IsFacingLeft());
	}

	// Throws up `count` random frames of the animation for `state`, which need not be the one the
	// actor is showing.
	void ActorBase::CreateSpriteDebris(AnimState state, std::int32_t count)
	{
		if (_level == nullptr) {
			return;
		}
		// The level gets the count as requested; the reduction for particle quality below affects
		// only what is drawn here.
		_level->HandleCreateSpriteDebris(this, state, count);

		Tiles::TileMap* tileMap = _level->GetTileMap();
		if (tileMap == nullptr || _metadata == nullptr || PreferencesCache::ParticleQuality == 0 || count <= 0) {
			return;
		}
		const Resources::AnimationEntry* animation = _metadata->FindAnimation(state);
		if (animation == nullptr || animation->Graphics == nullptr || animation->Graphics->Texture == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		const Vorn::Texture& texture = *graphics.Texture;
		if (texture.GetWidth() <= 0 || texture.GetHeight() <= 0) {
			return;
		}
		if (PreferencesCache::ParticleQuality == 1) {
			// Half, rounded up: 5 becomes 3, and 1 stays 1, so a request never shrinks to nothing.
			count = (count / 2) + (count % 2);
		}
		const bool indexed = graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		const std::int32_t paletteOffset = (indexed ? std::int32_t(animation->PaletteOffset) : -1);
		const std::int32_t total = graphics.GetSheetFrameCount();
		Vorn::RandomGenerator& random = Vorn::Random();

		for (std::int32_t i = 0; i < count; i++) {
			const float m = random.FastFloatRange(-1.0f, 1.0f);
			const float k = random.FastFloatRange(0.2f, 0.8f);
			// The sideways speed grows with the number of pieces, up to 0.8 × count either way, so
			// larger bursts spread wider. It uses the count after halving: 10 requested at quality
			// 1 reach 4, not 8.
			const float vx = m * k * float(count);
			// Held in 64 bits so that adding the random draw to the offset cannot overflow before
			// the clamp.
			std::int64_t index = animation->FrameOffset;
			if (animation->FrameCount > 0) {
				index += random.Next(0, std::uint32_t(animation->FrameCount));
			}
			// Never a frame past the sheet.
			const std::int32_t current = std::int32_t(std::clamp<std::int64_t>(index, 0, std::max(total - 1, 0)));
			const Vorn::Recti rect = graphics.GetFrameRect(current);
			Vorn::Vector2i trim;
			if (!graphics.Frames.empty()) {
				trim = Vorn::Vector2i(graphics.Frames[std::size_t(current)].OffsetX, graphics.Frames[std::size_t(current)].OffsetY);
			}

			DestructibleDebris debris;
			debris.PosX = _position.X - float(graphics.Hotspot.X);
			debris.PosY = _position.Y - float(graphics.Hotspot.Y);
			debris.Depth = _renderer.GetLayer();
			debris.SizeX = float(rect.W);
			debris.SizeY = float(rect.H);
			// The distance from the middle of the full frame to the middle of its trimmed part.
			// For a part 20 wide at trim 4 in a frame 32 wide it is (20 - 32) / 2 + 4 = -2, the
			// same as 14 - 16; an untrimmed frame gives 0.
			debris.PivotX = (float(rect.W) - float(graphics.FrameSize.X)) * 0.5f + float(trim.X);
			debris.PivotY = (float(rect.H) - float(graphics.FrameSize.Y)) * 0.5f + float(trim.Y);
			debris.SpeedX = vx;
			// Negative is upwards; the acceleration below works against it and brings the piece
			// back down.
			debris.SpeedY = -random.FastFloatRange(2.2f, 4.0f);
			debris.AccelerationY = 0.2f;
			debris.Scale = 1.0f;
			debris.ScaleSpeed = -0.002f;
			debris.Angle = random.FastFloatRange(0.0f, TwoPi);
			// The spin follows the sideways speed, so pieces flying left and right turn opposite
			// ways and faster ones turn faster.
			debris.AngleSpeed = 0.02f * vx;
			debris.Alpha = 1.0f;
			debris.AlphaSpeed = -0.002f;
			debris.Time = 560.0f;
			debris.Elasticity = 0.8f;
			setTextureRect(debris, texture, float(rect.X), float(rect.Y), float(rect.W), float(rect.H));
			debris.DiffuseTexture = const_cast<Vorn::Texture*>(&texture);
			debris.PaletteOffset = paletteOffset;
			debris.CollisionAction = DestructibleDebris::BounceOnTiles;
			tileMap->AddDebris(debris);
		}
	}
}
