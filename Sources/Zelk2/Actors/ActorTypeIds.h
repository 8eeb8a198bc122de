#pragma once

// The 64-bit type ids of the actor classes, kept in one table: a class declares its own with
// VORN_TYPE_ID(CastTo, TypeIds::<Name>, bases...), and the actors that must recognise a class
// before it exists (the freezing and perishing rules ask about shots, poles and push boxes) ask
// for the same constant. The values are stored nowhere; only their uniqueness matters.

#include <cstdint>

namespace Zelk2::Actors::TypeIds
{
	inline constexpr std::uint64_t ActorBase = 0xC65FC46BBF1702E0ull;
	inline constexpr std::uint64_t Player = 0x47BD309CF08A4E29ull;
	inline constexpr std::uint64_t ShotBase = 0x906813794ACAA05Cull;
	inline constexpr std::uint64_t BlasterShot = 0x09F2AAC37F7CC196ull;
	inline constexpr std::uint64_t BouncerShot = 0x46AC4ECB3024EE21ull;
	inline constexpr std::uint64_t FreezerShot = 0x73B0F7B6228B16B4ull;
	inline constexpr std::uint64_t SeekerShot = 0x9960A8556A7C1596ull;
	inline constexpr std::uint64_t RFShot = 0x8B5BCA05064A2B1Dull;
	inline constexpr std::uint64_t ToasterShot = 0x107511FD76B42A9Bull;
	inline constexpr std::uint64_t PepperShot = 0x2985EB5130C04195ull;
	inline constexpr std::uint64_t ElectroShot = 0x2F3E51DECEC32B6Bull;
	inline constexpr std::uint64_t TNT = 0x57E5128D3A74AFB5ull;
	inline constexpr std::uint64_t FireShieldShot = 0x195C0F9EC3D44E48ull;
	inline constexpr std::uint64_t ShieldWaterShot = 0x381118D6BF2ABEB3ull;
	inline constexpr std::uint64_t ShieldLightningShot = 0x3BB35CAB0C268C46ull;
	inline constexpr std::uint64_t ThunderboltShot = 0x03194ACF6B97D45Eull;
	inline constexpr std::uint64_t EnemyBase = 0x25FE6C28E1FC6C01ull;
	inline constexpr std::uint64_t BossBase = 0xF26263E25D750225ull;
	inline constexpr std::uint64_t SolidObjectBase = 0x25444149804A2AE5ull;
	inline constexpr std::uint64_t CollectibleBase = 0xBDF0583B5ED6005Eull;
	inline constexpr std::uint64_t Explosion = 0x27E24AED95B032DBull;
	inline constexpr std::uint64_t IceBlock = 0xEC8AA52390B07741ull;
	inline constexpr std::uint64_t Pole = 0xE6464E5DE3945025ull;
	inline constexpr std::uint64_t PushBox = 0xDD4B195A99EE9C1Cull;
	inline constexpr std::uint64_t GenericContainer = 0xC182ECEEB2F7ABE8ull;
	inline constexpr std::uint64_t CrateContainer = 0x12EE9B7B3EEA3A69ull;
	inline constexpr std::uint64_t BarrelContainer = 0x4DF538771CC7CFE3ull;
	inline constexpr std::uint64_t AmmoCrate = 0xFAC0A0DA2036FE37ull;
	inline constexpr std::uint64_t AmmoBarrel = 0x8814762B40AEC18Aull;
	inline constexpr std::uint64_t GemCrate = 0x0C015F8E4975EE40ull;
	inline constexpr std::uint64_t GemBarrel = 0x5C506213DD86F62Eull;
	inline constexpr std::uint64_t TriggerCrate = 0x7F7281B8DA352A54ull;
	inline constexpr std::uint64_t Spring = 0x42D2A9F3F211F993ull;
	inline constexpr std::uint64_t TurtleShell = 0xC1357CAE2E796A8Bull;
	inline constexpr std::uint64_t BonusWarp = 0xE8FA73CD1C14BB42ull;
	inline constexpr std::uint64_t Bird = 0xCD5FABB00037C542ull;
	inline constexpr std::uint64_t PlayerCorpse = 0x0A6B6FDA4BAD7871ull;
	inline constexpr std::uint64_t Crab = 0x93C21680C5BFE54Eull;
	inline constexpr std::uint64_t Demon = 0x7DBD1B3891560C83ull;
	inline constexpr std::uint64_t Doggy = 0x871D768BCFEBE3A2ull;
	inline constexpr std::uint64_t FatChick = 0x511FD86536B02535ull;
	inline constexpr std::uint64_t Fencer = 0xDEAB67AFDE705419ull;
	inline constexpr std::uint64_t Ferrow = 0x54F023C4F857C5CDull;
	inline constexpr std::uint64_t LabRat = 0x7E297C36005C06E2ull;
	inline constexpr std::uint64_t StopwatchCollectible = 0x76ADE5E55893146Aull;
	inline constexpr std::uint64_t CoinCollectible = 0x368FF45FE7F1FA28ull;
	inline constexpr std::uint64_t GemCollectible = 0x5CAD374E44B3C704ull;
	inline constexpr std::uint64_t CarrotCollectible = 0xA08D1793816C01CEull;
	inline constexpr std::uint64_t CarrotFlyCollectible = 0xFB77DADD3CE4AC8Dull;
	inline constexpr std::uint64_t CarrotInvincibleCollectible = 0x3939F31CBB0E380Dull;
	inline constexpr std::uint64_t OneUpCollectible = 0xB7308D8042B314C2ull;
	inline constexpr std::uint64_t FastFireCollectible = 0x28AE1001B31D62C5ull;
	inline constexpr std::uint64_t FoodCollectible = 0x3262BB8191B87E3Bull;
	inline constexpr std::uint64_t AmmoCollectible = 0x019847189B8325B5ull;
	inline constexpr std::uint64_t Bridge = 0xDC7AF974F553E5E3ull;
	inline constexpr std::uint64_t MovingPlatform = 0x88D95AF42A153F6Aull;
	inline constexpr std::uint64_t SwingingVine = 0xFD2305B923B99FC7ull;
	inline constexpr std::uint64_t Checkpoint = 0x134CDCEB32EDA790ull;
	inline constexpr std::uint64_t SignEol = 0xF339C86742B56411ull;
	inline constexpr std::uint64_t Ovia = 0x82712AEC6319043Aull;
	inline constexpr std::uint64_t Airboard = 0xEA09D755D5F3561Bull;
	inline constexpr std::uint64_t GemRing = 0xC640FA8D626AFA88ull;
	inline constexpr std::uint64_t GemGiant = 0x54FF150F0934F103ull;
	inline constexpr std::uint64_t PowerUpWeaponMonitor = 0xF513B57CA9D8AE41ull;
	inline constexpr std::uint64_t PowerUpShieldMonitor = 0xD2B1A484AE1C113Aull;
	inline constexpr std::uint64_t PowerUpMorphMonitor = 0x5290EF341D83D33Dull;
	inline constexpr std::uint64_t BirdCage = 0xC8E5249BCB252212ull;
	inline constexpr std::uint64_t PinballBumper = 0x8CC1995734E089C0ull;
	inline constexpr std::uint64_t PinballPaddle = 0x2818B7083362D0DDull;
	inline constexpr std::uint64_t AmbientSound = 0x6ADCFE7200D66E26ull;
	inline constexpr std::uint64_t AmbientBubbles = 0x6D7359C54F105E63ull;
	inline constexpr std::uint64_t Moth = 0xAD413426E9EBAB41ull;
	inline constexpr std::uint64_t SteamNote = 0x068FCAB82F99E7DFull;
	inline constexpr std::uint64_t StaticLight = 0x886FEB88A0558E63ull;
	inline constexpr std::uint64_t PulsatingLight = 0x76FCB57546FAC066ull;
	inline constexpr std::uint64_t FlickeringLight = 0xC6B9C845E7225C04ull;
	inline constexpr std::uint64_t Bat = 0xDD4330A0581335ABull;
	inline constexpr std::uint64_t Bee = 0xDD362FA05808A99Cull;
	inline constexpr std::uint64_t Dragonfly = 0xF7EE06EAA4E4BA50ull;
	inline constexpr std::uint64_t Fish = 0x9B61F9994DECB772ull;
	inline constexpr std::uint64_t Dragon = 0x36E3BACAD647F823ull;
	inline constexpr std::uint64_t DragonFire = 0x20B9709379B7617Full;
	inline constexpr std::uint64_t Caterpillar = 0x5EE982C3DC8A94E3ull;
	inline constexpr std::uint64_t CaterpillarSmoke = 0xF589E0275E5934F4ull;
	inline constexpr std::uint64_t Turtle = 0x36945191CC69ABC0ull;
	inline constexpr std::uint64_t TurtleTough = 0x9E16BF0FBC564FA5ull;
	inline constexpr std::uint64_t TurtleTube = 0x496B818637DAA21Dull;
	inline constexpr std::uint64_t Lizard = 0x7EBE37B44637B1ACull;
	inline constexpr std::uint64_t LizardFloat = 0xB837B392970F68CAull;
	inline constexpr std::uint64_t Copter = 0x8D0D35EF78B32D07ull;
	inline constexpr std::uint64_t Bomb = 0x12F13037666EDFA2ull;
	inline constexpr std::uint64_t Monkey = 0xDB9D590A7162F87Aull;
	inline constexpr std::uint64_t MonkeyBanana = 0xBCA0062C81B8D0ABull;
	inline constexpr std::uint64_t MadderHatter = 0xD609314F615B03EAull;
	inline constexpr std::uint64_t MadderHatterSpit = 0xA09D255CCCD65566ull;
	inline constexpr std::uint64_t Witch = 0x65971F6D49F04C37ull;
	inline constexpr std::uint64_t WitchMagicBullet = 0x5143248770958712ull;
	inline constexpr std::uint64_t Rapier = 0x4A42EF1346EDC78Eull;
	inline constexpr std::uint64_t Raven = 0xC0CD8BE4D2457B49ull;
	inline constexpr std::uint64_t Sparks = 0x9B53BEA22FF88BDCull;
	inline constexpr std::uint64_t Skeleton = 0xFBE41B17989321E0ull;
	inline constexpr std::uint64_t Sucker = 0x4BBBBE70D7F0B1EDull;
	inline constexpr std::uint64_t SuckerFloat = 0x43DA82B43CE15BBBull;
	inline constexpr std::uint64_t SpikeBall = 0x2AC82BC5D9937C3Eull;
	inline constexpr std::uint64_t RollingRock = 0x8195C024D65B69E7ull;
	inline constexpr std::uint64_t Tharn = 0xC2BC1FC2BB1FDBA4ull;
	inline constexpr std::uint64_t TharnFireball = 0x1E1B9B0A5FF50409ull;
	inline constexpr std::uint64_t Vesk = 0xDCA5994B7ED672AFull;
	inline constexpr std::uint64_t Queen = 0x794258BC9F93D77Dull;
	inline constexpr std::uint64_t Ombo = 0xEB40CEABF7B3F773ull;
	inline constexpr std::uint64_t Robot = 0x0F9F9C76861CB0ABull;
	inline constexpr std::uint64_t VeskRemote = 0x67EDF4F05B6F769Dull;
	inline constexpr std::uint64_t Uterus = 0x046666FA72091A97ull;
	inline constexpr std::uint64_t TurtleBoss = 0xA4285D688FCF2022ull;
	inline constexpr std::uint64_t TurtleBossMace = 0x5978901F44885B74ull;
	inline constexpr std::uint64_t Gorp = 0x5715DFF38567A321ull;
	/** Every id of the table, for the check that no two classes share one. */
	inline constexpr std::uint64_t All[] = {ActorBase, Player, ShotBase, BlasterShot, BouncerShot, FreezerShot, SeekerShot, RFShot, ToasterShot,
		PepperShot, ElectroShot, TNT, FireShieldShot, ShieldWaterShot, ShieldLightningShot, ThunderboltShot, EnemyBase, BossBase, SolidObjectBase,
		CollectibleBase, Explosion, IceBlock, Pole, PushBox, GenericContainer, CrateContainer, BarrelContainer, AmmoCrate, AmmoBarrel, GemCrate, GemBarrel,
		TriggerCrate, Spring, TurtleShell, BonusWarp, Bird, PlayerCorpse, Crab, Demon, Doggy, FatChick, Fencer, Ferrow, LabRat, StopwatchCollectible,
		CoinCollectible, GemCollectible, CarrotCollectible, CarrotFlyCollectible, CarrotInvincibleCollectible, OneUpCollectible, FastFireCollectible,
		FoodCollectible, AmmoCollectible, Bridge, MovingPlatform, SwingingVine, Checkpoint, SignEol, Ovia, Airboard, GemRing, GemGiant, PowerUpWeaponMonitor,
		PowerUpShieldMonitor, PowerUpMorphMonitor, BirdCage, PinballBumper, PinballPaddle, AmbientSound, AmbientBubbles, Moth, SteamNote, StaticLight,
		PulsatingLight, FlickeringLight, Bat, Bee, Dragonfly, Fish, Dragon, DragonFire, Caterpillar, CaterpillarSmoke, Turtle, TurtleTough, TurtleTube,
		Lizard, LizardFloat, Copter, Bomb, Monkey, MonkeyBanana, MadderHatter, MadderHatterSpit, Witch, WitchMagicBullet, Rapier, Raven, Sparks, Skeleton,
		Sucker, SuckerFloat, SpikeBall, RollingRock, Tharn, TharnFireball, Vesk, Queen, Ombo, Robot, VeskRemote, Uterus, TurtleBoss, TurtleBossMace, Gorp};
}
