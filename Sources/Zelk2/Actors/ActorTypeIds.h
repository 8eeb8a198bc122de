/*
 * Turns a single list of name and value rows into compile-time constants, and proves while
 * compiling that no value occurs twice. The list is a macro that takes another macro as its
 * argument and applies it to each row, so one set of rows yields both the named constants and the
 * array `All`. The constants have to come first, because the array's elements are written as their
 * names. The closing assertion then walks the array. Everything is settled during compilation, so
 * a repeated value stops the build of whatever includes this header.
 */
#pragma once

// The 64-bit type ids of the actor classes, kept in one table: a class declares its own with
// VORN_TYPE_ID(CastTo, TypeIds::<Name>, bases...), and the actors that must recognise a class
// before it exists (the freezing and perishing rules ask about shots, poles and push boxes) ask
// for the same constant. The values are stored nowhere; only their uniqueness matters, which the
// build checks. A new class adds one row with a fresh random value.

#include <cstddef>
#include <cstdint>
#include <iterator>

/** Every actor class's id, as ID(name, value). */
#define ZELK2_ACTOR_TYPE_IDS(ID)                           \
	ID(ActorBase, 0xC65FC46BBF1702E0ull)                   \
	ID(Player, 0x47BD309CF08A4E29ull)                      \
	ID(ShotBase, 0x906813794ACAA05Cull)                    \
	ID(BlasterShot, 0x09F2AAC37F7CC196ull)                 \
	ID(BouncerShot, 0x46AC4ECB3024EE21ull)                 \
	ID(FreezerShot, 0x73B0F7B6228B16B4ull)                 \
	ID(SeekerShot, 0x9960A8556A7C1596ull)                  \
	ID(RFShot, 0x8B5BCA05064A2B1Dull)                      \
	ID(ToasterShot, 0x107511FD76B42A9Bull)                 \
	ID(PepperShot, 0x2985EB5130C04195ull)                  \
	ID(ElectroShot, 0x2F3E51DECEC32B6Bull)                 \
	ID(TNT, 0x57E5128D3A74AFB5ull)                         \
	ID(FireShieldShot, 0x195C0F9EC3D44E48ull)              \
	ID(ShieldWaterShot, 0x381118D6BF2ABEB3ull)             \
	ID(ShieldLightningShot, 0x3BB35CAB0C268C46ull)         \
	ID(ThunderboltShot, 0x03194ACF6B97D45Eull)             \
	ID(EnemyBase, 0x25FE6C28E1FC6C01ull)                   \
	ID(BossBase, 0xF26263E25D750225ull)                    \
	ID(SolidObjectBase, 0x25444149804A2AE5ull)             \
	ID(CollectibleBase, 0xBDF0583B5ED6005Eull)             \
	ID(Explosion, 0x27E24AED95B032DBull)                   \
	ID(IceBlock, 0xEC8AA52390B07741ull)                    \
	ID(Pole, 0xE6464E5DE3945025ull)                        \
	ID(PushBox, 0xDD4B195A99EE9C1Cull)                     \
	ID(GenericContainer, 0xC182ECEEB2F7ABE8ull)            \
	ID(CrateContainer, 0x12EE9B7B3EEA3A69ull)              \
	ID(BarrelContainer, 0x4DF538771CC7CFE3ull)             \
	ID(AmmoCrate, 0xFAC0A0DA2036FE37ull)                   \
	ID(AmmoBarrel, 0x8814762B40AEC18Aull)                  \
	ID(GemCrate, 0x0C015F8E4975EE40ull)                    \
	ID(GemBarrel, 0x5C506213DD86F62Eull)                   \
	ID(TriggerCrate, 0x7F7281B8DA352A54ull)                \
	ID(Spring, 0x42D2A9F3F211F993ull)                      \
	ID(TurtleShell, 0xC1357CAE2E796A8Bull)                 \
	ID(BonusWarp, 0xE8FA73CD1C14BB42ull)                   \
	ID(Bird, 0xCD5FABB00037C542ull)                        \
	ID(PlayerCorpse, 0x0A6B6FDA4BAD7871ull)                \
	ID(Crab, 0x93C21680C5BFE54Eull)                        \
	ID(Demon, 0x7DBD1B3891560C83ull)                       \
	ID(Doggy, 0x871D768BCFEBE3A2ull)                       \
	ID(FatChick, 0x511FD86536B02535ull)                    \
	ID(Fencer, 0xDEAB67AFDE705419ull)                      \
	ID(Ferrow, 0x54F023C4F857C5CDull)                      \
	ID(LabRat, 0x7E297C36005C06E2ull)                      \
	ID(StopwatchCollectible, 0x76ADE5E55893146Aull)        \
	ID(CoinCollectible, 0x368FF45FE7F1FA28ull)             \
	ID(GemCollectible, 0x5CAD374E44B3C704ull)              \
	ID(CarrotCollectible, 0xA08D1793816C01CEull)           \
	ID(CarrotFlyCollectible, 0xFB77DADD3CE4AC8Dull)        \
	ID(CarrotInvincibleCollectible, 0x3939F31CBB0E380Dull) \
	ID(OneUpCollectible, 0xB7308D8042B314C2ull)            \
	ID(FastFireCollectible, 0x28AE1001B31D62C5ull)         \
	ID(FoodCollectible, 0x3262BB8191B87E3Bull)             \
	ID(AmmoCollectible, 0x019847189B8325B5ull)             \
	ID(Bridge, 0xDC7AF974F553E5E3ull)                      \
	ID(MovingPlatform, 0x88D95AF42A153F6Aull)              \
	ID(SwingingVine, 0xFD2305B923B99FC7ull)                \
	ID(Checkpoint, 0x134CDCEB32EDA790ull)                  \
	ID(SignEol, 0xF339C86742B56411ull)                     \
	ID(Ovia, 0x82712AEC6319043Aull)                        \
	ID(Airboard, 0xEA09D755D5F3561Bull)                    \
	ID(GemRing, 0xC640FA8D626AFA88ull)                     \
	ID(GemGiant, 0x54FF150F0934F103ull)                    \
	ID(PowerUpWeaponMonitor, 0xF513B57CA9D8AE41ull)        \
	ID(PowerUpShieldMonitor, 0xD2B1A484AE1C113Aull)        \
	ID(PowerUpMorphMonitor, 0x5290EF341D83D33Dull)         \
	ID(BirdCage, 0xC8E5249BCB252212ull)                    \
	ID(PinballBumper, 0x8CC1995734E089C0ull)               \
	ID(PinballPaddle, 0x2818B7083362D0DDull)               \
	ID(AmbientSound, 0x6ADCFE7200D66E26ull)                \
	ID(AmbientBubbles, 0x6D7359C54F105E63ull)              \
	ID(Moth, 0xAD413426E9EBAB41ull)                        \
	ID(SteamNote, 0x068FCAB82F99E7DFull)                   \
	ID(StaticLight, 0x886FEB88A0558E63ull)                 \
	ID(PulsatingLight, 0x76FCB57546FAC066ull)              \
	ID(FlickeringLight, 0xC6B9C845E7225C04ull)             \
	ID(Bat, 0xDD4330A0581335ABull)                         \
	ID(Bee, 0xDD362FA05808A99Cull)                         \
	ID(Dragonfly, 0xF7EE06EAA4E4BA50ull)                   \
	ID(Fish, 0x9B61F9994DECB772ull)                        \
	ID(Dragon, 0x36E3BACAD647F823ull)                      \
	ID(DragonFire, 0x20B9709379B7617Full)                  \
	ID(Caterpillar, 0x5EE982C3DC8A94E3ull)                 \
	ID(CaterpillarSmoke, 0xF589E0275E5934F4ull)            \
	ID(Turtle, 0x36945191CC69ABC0ull)                      \
	ID(TurtleTough, 0x9E16BF0FBC564FA5ull)                 \
	ID(TurtleTube, 0x496B818637DAA21Dull)                  \
	ID(Lizard, 0x7EBE37B44637B1ACull)                      \
	ID(LizardFloat, 0xB837B392970F68CAull)                 \
	ID(Copter, 0x8D0D35EF78B32D07ull)                      \
	ID(Bomb, 0x12F13037666EDFA2ull)                        \
	ID(Monkey, 0xDB9D590A7162F87Aull)                      \
	ID(MonkeyBanana, 0xBCA0062C81B8D0ABull)                \
	ID(MadderHatter, 0xD609314F615B03EAull)                \
	ID(MadderHatterSpit, 0xA09D255CCCD65566ull)            \
	ID(Witch, 0x65971F6D49F04C37ull)                       \
	ID(WitchMagicBullet, 0x5143248770958712ull)            \
	ID(Rapier, 0x4A42EF1346EDC78Eull)                      \
	ID(Raven, 0xC0CD8BE4D2457B49ull)                       \
	ID(Sparks, 0x9B53BEA22FF88BDCull)                      \
	ID(Skeleton, 0xFBE41B17989321E0ull)                    \
	ID(Sucker, 0x4BBBBE70D7F0B1EDull)                      \
	ID(SuckerFloat, 0x43DA82B43CE15BBBull)                 \
	ID(SpikeBall, 0x2AC82BC5D9937C3Eull)                   \
	ID(RollingRock, 0x8195C024D65B69E7ull)                 \
	ID(Tharn, 0xC2BC1FC2BB1FDBA4ull)                       \
	ID(TharnFireball, 0x1E1B9B0A5FF50409ull)               \
	ID(Vesk, 0xDCA5994B7ED672AFull)                        \
	ID(Queen, 0x794258BC9F93D77Dull)                       \
	ID(Ombo, 0xEB40CEABF7B3F773ull)                        \
	ID(Robot, 0x0F9F9C76861CB0ABull)                       \
	ID(VeskRemote, 0x67EDF4F05B6F769Dull)                  \
	ID(Uterus, 0x046666FA72091A97ull)                      \
	ID(TurtleBoss, 0xA4285D688FCF2022ull)                  \
	ID(TurtleBossMace, 0x5978901F44885B74ull)              \
	ID(Gorp, 0x5715DFF38567A321ull)                        \
	ID(MpPlayer, 0x4029E4D4E88B5778ull)                    \
	ID(MpAuthoritativePlayer, 0xC2B68BE04B0B79D3ull)       \
	ID(MpHostPlayer, 0xDA1F2C77FA381588ull)                \
	ID(MpPeerPlayer, 0x9C833BF21CC9D575ull)                \
	ID(MpClientPlayer, 0x214DD22652DB66AAull)              \
	ID(RemoteActor, 0xC5A7943C94F760E7ull)                 \
	ID(ThunderboltShotMirror, 0x6616A749B7AFB80Full)       \
	ID(ElectroShotMirror, 0xCC701A46AD58401Aull)

namespace Zelk2::Actors::TypeIds
{
// The semicolon belongs to the macro because the table puts nothing between its rows. The row for
// `Pole` becomes `inline constexpr std::uint64_t Pole = 0xE6464E5DE3945025ull;`. `inline` makes
// each constant one entity across all the translation units that include the header. A row's name
// is used as a bare identifier in this namespace, so a name listed twice fails here as a
// redefinition, and a row named `All` would collide with the array below.
#define ZELK2_ACTOR_TYPE_ID_CONSTANT(name, value) inline constexpr std::uint64_t name = value;
	// The helper is passed by name, without arguments, and the table then invokes it once for each
	// row. No semicolon follows, since every expanded row already ends with its own. The helper is
	// undefined right after this use and does not reach the including files, while the table macro
	// stays defined for them.
	ZELK2_ACTOR_TYPE_IDS(ZELK2_ACTOR_TYPE_ID_CONSTANT)
#undef ZELK2_ACTOR_TYPE_ID_CONSTANT

	/** Every id of the table, in its order. */
#define ZELK2_ACTOR_TYPE_ID_ELEMENT(name, value) name,
	inline constexpr std::uint64_t All[] = {ZELK2_ACTOR_TYPE_IDS(ZELK2_ACTOR_TYPE_ID_ELEMENT)};
#undef ZELK2_ACTOR_TYPE_ID_ELEMENT

	// Two classes with one id would answer each other's type queries. When this fails, g++ prints the
	// comparison, whose left side is the position in the table of the second of the two.
	static_assert(
		[] {
			// Here `i` is the later member of each pair compared. It rises from the start of the
			// table, so the first repeat met is the one reported, even when there are several. The
			// work grows with the square of the table, 4 rows taking 6 comparisons, but the
			// compiler does all of it and nothing is left for run time.
			for (std::size_t i = 0; i < std::size(All); i++) {
				// Stopping before `i` visits each pair once and never compares an entry with
				// itself. Were `j` to run over the whole array, it would reach `i`, find the value
				// equal to itself and fail the assertion for any table. For `i` = 0 the loop has
				// no turns.
				for (std::size_t j = 0; j < i; j++) {
					// The values are compared, not the names: two differently named rows with the
					// same number are valid constants, and only this test notices them.
					if (All[j] == All[i]) {
						// With four entries where the last repeats the second, `i` = 3 meets `j` =
						// 1 and 3 is returned; 3 == 4 is false, so the assertion fails. The
						// position counts from zero. It is always below the size, so it cannot be
						// mistaken for the result that means no repeat.
						return i;
					}
				}
			}
			// The size is no valid position, which lets it stand for "all different". It has the
			// same type as `i`, `std::size_t`, as the lambda's deduced return type requires of
			// both returns.
			return std::size(All);
		}() == std::size(All),
		"two actor classes share a type id");
}
