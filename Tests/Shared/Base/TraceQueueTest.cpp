#include <Shared/Base/TraceClock.h>
#include <Shared/Base/TraceQueue.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Haxel::TraceQueue;
using Haxel::TraceRecord;
using Haxel::TraceThreadContext;

namespace
{
	struct ReadRecord
	{
		std::uint8_t level;
		std::uint64_t tsc;
		std::uintptr_t function;
		std::string message;
	};

	/** Deterministic text of `length` bytes for record `index`. */
	std::string textFor(std::size_t index, std::size_t length)
	{
		std::string text(length, ' ');
		for (std::size_t i = 0; i < length; i++) {
			text[i] = char('a' + (index * 7 + i) % 26);
		}
		return text;
	}

	TraceQueue* push(TraceQueue* node, std::size_t index, const std::string& text)
	{
		return node->Push(std::uint8_t(1 + index % 7), index, 0x1000 + index, text.data(), text.size());
	}

	/** Reads one record of a single node, or nothing when it is drained. */
	bool readOne(TraceQueue* node, ReadRecord& out, const std::uint8_t** at = nullptr)
	{
		const std::uint8_t* record = node->Peek();
		if (record == nullptr) {
			return false;
		}
		const TraceRecord decoded = TraceRecord::Read(record);
		out = {decoded.level, decoded.tsc, decoded.function, std::string(decoded.message, decoded.length)};
		if (at != nullptr) {
			*at = record;
		}
		node->Consume(decoded.GetSize());
		node->PublishReadPosition();
		return true;
	}

	/** Reads every record of a context's chain of nodes. */
	std::vector<ReadRecord> readAll(TraceThreadContext& context)
	{
		std::vector<ReadRecord> records;
		while (const std::uint8_t* at = context.NextRecord()) {
			const TraceRecord decoded = TraceRecord::Read(at);
			records.push_back({decoded.level, decoded.tsc, decoded.function, std::string(decoded.message, decoded.length)});
			context.ConsumeRecord(decoded.GetSize());
			context.PublishReadPosition();
		}
		return records;
	}

	/**
		Consumes `count` records of a context while another thread still produces them, waiting for
		each, and hands every record with its index to `check`. After a fatal failure in `check` the
		rest is drained unchecked, so that a producer waiting for room can finish and be joined.
	*/
	template<class Check>
	void consumeConcurrently(TraceThreadContext& context, std::size_t count, Check check)
	{
		std::size_t read = 0;
		while (read < count) {
			const std::uint8_t* at = context.NextRecord();
			if (at == nullptr) {
				std::this_thread::yield();
				continue;
			}
			const TraceRecord record = TraceRecord::Read(at);
			if (!::testing::Test::HasFatalFailure()) {
				check(record, read);
			}
			context.ConsumeRecord(record.GetSize());
			context.PublishReadPosition();
			read++;
		}
	}

	void expectRecord(const ReadRecord& record, std::size_t index, const std::string& text)
	{
		EXPECT_EQ(record.level, 1 + index % 7);
		EXPECT_EQ(record.tsc, index);
		EXPECT_EQ(record.function, 0x1000 + index);
		EXPECT_EQ(record.message, text);
	}
}

TEST(TraceQueueTest, CapacityIsRoundedUpToAPowerOfTwo)
{
	struct Case
	{
		std::uint64_t requested;
		std::uint64_t capacity;
	};
	// Below 64 bytes a ring is too small to be useful: it is made 64 bytes.
	for (const Case& c : {Case{100000, 131072}, Case{131072, 131072}, Case{4097, 8192}, Case{256, 256}, Case{1, 64}, Case{0, 64}}) {
		TraceQueue* node = TraceQueue::Create(c.requested, false);
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(node->GetCapacity(), c.capacity) << c.requested;
		EXPECT_FALSE(node->UsesHugePages());
		EXPECT_EQ(node->GetNext(), nullptr);
		EXPECT_EQ(node->Peek(), nullptr);
		TraceQueue::Destroy(node);
	}
}

TEST(TraceQueueTest, HugePageRequestFallsBackToOrdinaryPages)
{
	// Huge pages are seldom reserved; either way the ring works and remembers the request, and so
	// does every node chained after it.
	TraceQueue* node = TraceQueue::Create(4096, true);
	ASSERT_NE(node, nullptr);
	TraceThreadContext context(node, Haxel::Containers::String("1"));
	EXPECT_TRUE(node->UsesHugePages());
	const std::string text = textFor(1, 100);
	EXPECT_EQ(push(node, 1, text), node);
	ReadRecord record;
	ASSERT_TRUE(readOne(node, record));
	expectRecord(record, 1, text);

	const std::string large = textFor(2, 5000);
	TraceQueue* next = push(node, 2, large);
	ASSERT_NE(next, node);
	EXPECT_TRUE(next->UsesHugePages());
	const std::vector<ReadRecord> records = readAll(context);
	ASSERT_EQ(records.size(), 1u);
	expectRecord(records[0], 2, large);
}

TEST(TraceQueueTest, RecordNearTheEndRunsOnIntoTheSecondHalf)
{
	TraceQueue* node = TraceQueue::Create(256, false);
	ASSERT_NE(node, nullptr);
	// 21 + 229 bytes: the next record starts 6 bytes before the end of the ring.
	const std::string first = textFor(0, 229);
	ASSERT_EQ(push(node, 0, first), node);
	ReadRecord record;
	const std::uint8_t* firstAt = nullptr;
	ASSERT_TRUE(readOne(node, record, &firstAt));
	expectRecord(record, 0, first);

	const std::string crossing = textFor(1, 50);
	ASSERT_EQ(push(node, 1, crossing), node);
	const std::uint8_t* crossingAt = nullptr;
	ASSERT_TRUE(readOne(node, record, &crossingAt));
	expectRecord(record, 1, crossing);
	// Written contiguously from offset 250, past the end of the first half.
	EXPECT_EQ(crossingAt - firstAt, 250);

	// The one after it starts over at the beginning of the storage.
	const std::string after = textFor(2, 10);
	ASSERT_EQ(push(node, 2, after), node);
	const std::uint8_t* afterAt = nullptr;
	ASSERT_TRUE(readOne(node, record, &afterAt));
	expectRecord(record, 2, after);
	EXPECT_EQ(afterAt - firstAt, (250 + 21 + 50) % 256);
	TraceQueue::Destroy(node);
}

TEST(TraceQueueTest, WrapAroundKeepsEveryRecordWholeAndInOrder)
{
	TraceQueue* node = TraceQueue::Create(256, false);
	ASSERT_NE(node, nullptr);
	std::size_t written = 0, read = 0;
	std::vector<std::string> texts;
	// About 60 times around the ring; the reader lags by up to three records.
	for (std::size_t i = 0; i < 1000; i++) {
		texts.push_back(textFor(i, i % 41));
		ASSERT_EQ(push(node, i, texts.back()), node) << "grew at record " << i;
		written++;
		while (written - read > 3) {
			ReadRecord record;
			ASSERT_TRUE(readOne(node, record));
			expectRecord(record, read, texts[read]);
			read++;
		}
	}
	ReadRecord record;
	while (readOne(node, record)) {
		expectRecord(record, read, texts[read]);
		read++;
	}
	EXPECT_EQ(read, written);
	TraceQueue::Destroy(node);
}

TEST(TraceQueueTest, FullRingChainsANodeOfDoubleCapacity)
{
	TraceQueue* first = TraceQueue::Create(256, false);
	ASSERT_NE(first, nullptr);
	TraceThreadContext context(first, Haxel::Containers::String("1"));
	TraceQueue* producer = first;
	std::vector<std::string> texts;
	std::size_t firstNodeRecords = 0;
	for (std::size_t i = 0; i < 12; i++) {
		texts.push_back(textFor(i, 20));
		producer = push(producer, i, texts.back());
		if (producer == first) {
			firstNodeRecords++;
		}
	}
	ASSERT_NE(producer, first);
	EXPECT_EQ(first->GetNext(), producer);
	EXPECT_EQ(producer->GetCapacity(), 512u);
	// 41-byte records: six fit in 256 bytes, the seventh moved on.
	EXPECT_EQ(firstNodeRecords, 6u);

	// The old node's records come first, then the new node's.
	const std::vector<ReadRecord> records = readAll(context);
	ASSERT_EQ(records.size(), texts.size());
	for (std::size_t i = 0; i < records.size(); i++) {
		expectRecord(records[i], i, texts[i]);
	}
}

TEST(TraceQueueTest, RecordLargerThanTheRingChainsANodeThatHoldsIt)
{
	struct Case
	{
		std::size_t messageLength;
		std::uint64_t capacity;
	};
	// The new capacity is doubled until it holds the record plus one byte.
	for (const Case& c : {Case{234, 512}, Case{490, 512}, Case{491, 1024}, Case{1002, 1024}, Case{1003, 2048}}) {
		SCOPED_TRACE(c.messageLength);
		TraceQueue* first = TraceQueue::Create(256, false);
		ASSERT_NE(first, nullptr);
		TraceThreadContext context(first, Haxel::Containers::String("1"));
		const std::string small = textFor(0, 10);
		const std::string large = textFor(1, c.messageLength);
		TraceQueue* producer = push(first, 0, small);
		producer = push(producer, 1, large);
		ASSERT_NE(producer, first);
		EXPECT_EQ(producer->GetCapacity(), c.capacity);
		const std::vector<ReadRecord> records = readAll(context);
		ASSERT_EQ(records.size(), 2u);
		expectRecord(records[0], 0, small);
		expectRecord(records[1], 1, large);
	}
}

TEST(TraceQueueTest, MessageLongerThanTheLargestNodeIsCutWithAMarker)
{
	constexpr std::uint64_t limit = 4096;
	TraceQueue* first = TraceQueue::Create(256, false, limit);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetMaxMessageLength(), limit - 1 - TraceRecord::HeaderSize);
	TraceThreadContext context(first, Haxel::Containers::String("1"));

	const std::string huge = textFor(0, 10000);
	TraceQueue* producer = push(first, 0, huge);
	EXPECT_EQ(producer->GetCapacity(), limit);
	std::vector<ReadRecord> records = readAll(context);
	ASSERT_EQ(records.size(), 1u);
	const std::string marker = TraceQueue::TruncationMarker;
	const std::size_t kept = std::size_t(limit - 1 - TraceRecord::HeaderSize) - marker.size();
	expectRecord(records[0], 0, huge.substr(0, kept) + marker);

	// Once drained, the largest node takes a record of the longest length whole, and the next one
	// after that has been read.
	const std::string exact = textFor(1, std::size_t(producer->GetMaxMessageLength()));
	EXPECT_EQ(push(producer, 1, exact), producer);
	records = readAll(context);
	ASSERT_EQ(records.size(), 1u);
	expectRecord(records[0], 1, exact);
	const std::string after = textFor(2, 30);
	EXPECT_EQ(push(producer, 2, after), producer);
	records = readAll(context);
	ASSERT_EQ(records.size(), 1u);
	expectRecord(records[0], 2, after);
}

TEST(TraceQueueTest, ProducerAtTheLargestNodeWaitsForTheConsumer)
{
	// Records of up to 500 bytes through nodes of at most 1 KiB: the producer keeps waiting for
	// room while the consumer drains, and nothing is lost or reordered.
	constexpr std::size_t count = 20000;
	TraceQueue* first = TraceQueue::Create(256, false, 1024);
	ASSERT_NE(first, nullptr);
	TraceThreadContext context(first, Haxel::Containers::String("1"));
	std::thread producer([first] {
		TraceQueue* node = first;
		for (std::size_t i = 0; i < count; i++) {
			const std::string text = textFor(i, (i * 37) % 500);
			node = push(node, i, text);
			if (node->GetCapacity() > 1024) {
				std::abort();
			}
		}
	});
	consumeConcurrently(context, count, [](const TraceRecord& record, std::size_t read) {
		ASSERT_EQ(record.tsc, read);
		ASSERT_EQ(std::string(record.message, record.length), textFor(read, (read * 37) % 500));
	});
	producer.join();
	EXPECT_EQ(context.NextRecord(), nullptr);
}

TEST(TraceQueueTest, ConcurrentProducerAndConsumerThroughGrowingNodes)
{
	constexpr std::size_t count = 200000;
	TraceQueue* first = TraceQueue::Create(4096, false);
	ASSERT_NE(first, nullptr);
	TraceThreadContext context(first, Haxel::Containers::String("1"));
	std::thread producer([first] {
		TraceQueue* node = first;
		char text[64];
		for (std::size_t i = 0; i < count; i++) {
			const int length = std::snprintf(text, sizeof(text), "record %zu", i);
			node = node->Push(3, i, 0, text, std::size_t(length));
		}
	});
	consumeConcurrently(context, count, [](const TraceRecord& record, std::size_t read) {
		char expected[64];
		const int length = std::snprintf(expected, sizeof(expected), "record %zu", read);
		ASSERT_EQ(std::string(record.message, record.length), std::string(expected, std::size_t(length)));
	});
	producer.join();
	EXPECT_EQ(context.NextRecord(), nullptr);
}

TEST(TraceQueueTest, EventBufferGrowsKeepingTheOrder)
{
	Haxel::TraceEventBuffer events;
	EXPECT_EQ(events.GetCapacity(), 256u);
	std::uint64_t next = 0, expected = 0;
	// Start off the beginning of the storage so that growth has to unwrap the order.
	for (int i = 0; i < 100; i++) {
		events.Next().timestamp = next++;
		events.Commit();
	}
	for (int i = 0; i < 60; i++) {
		EXPECT_EQ(events.Front().timestamp, expected++);
		events.PopFront();
	}
	for (int i = 0; i < 600; i++) {
		events.Next().timestamp = next++;
		events.Commit();
	}
	EXPECT_EQ(events.GetCapacity(), 1024u);
	EXPECT_EQ(events.GetSize(), 640u);
	while (!events.IsEmpty()) {
		ASSERT_EQ(events.Front().timestamp, expected++);
		events.PopFront();
	}
	EXPECT_EQ(expected, next);
}

TEST(TraceQueueTest, PullLeavesRecordsNewerThanTheCutoffUnread)
{
	Haxel::TraceClock clock;
	clock.Initialize();
	TraceQueue* node = TraceQueue::Create(4096, false);
	ASSERT_NE(node, nullptr);
	TraceThreadContext context(node, Haxel::Containers::String("42"));

	static const char function[] = "void f()";
	const std::uint64_t now = Haxel::TraceClock::ReadTsc();
	const std::uint64_t oneSecond = std::uint64_t(1e9 / clock.GetNanosecondsPerTick());
	std::atomic<std::uint64_t> completion{0};
	context.Write(3, now, reinterpret_cast<std::uintptr_t>(function), "old", 3);
	context.Write(TraceRecord::FlushMarker, now, reinterpret_cast<std::uintptr_t>(&completion), nullptr, 0);
	context.Write(4, now + oneSecond, reinterpret_cast<std::uintptr_t>(function), "future", 6);
	context.Write(0, now, 0, "", 0);

	// Halfway to the future record: a clock resync under load moves conversions by far less.
	const std::int64_t cutoff = clock.Convert(now) + 500'000'000;
	EXPECT_EQ(context.PullRecords(clock, cutoff), 2u);
	EXPECT_FALSE(context.IsRingEmpty());
	Haxel::TraceEventBuffer& events = context.GetEvents();
	EXPECT_EQ(events.Front().level, 3u);
	EXPECT_EQ(events.Front().function, function);
	EXPECT_EQ(std::string(events.Front().message.data(), events.Front().message.size()), "old");
	EXPECT_NEAR(double(events.Front().timestamp), double(clock.Convert(now)), 1'000'000.0);
	events.PopFront();
	EXPECT_EQ(events.Front().level, TraceRecord::FlushMarker);
	EXPECT_EQ(events.Front().function, reinterpret_cast<const char*>(&completion));
	EXPECT_TRUE(events.Front().message.empty());
	events.PopFront();

	// Once the cutoff has passed them, the rest follow in order.
	EXPECT_EQ(context.PullRecords(clock, cutoff + 2'000'000'000), 2u);
	EXPECT_TRUE(context.IsRingEmpty());
	EXPECT_EQ(std::string(events.Front().message.data(), events.Front().message.size()), "future");
	events.PopFront();
	EXPECT_EQ(events.Front().level, 0u);
	EXPECT_TRUE(events.Front().message.empty());
	events.PopFront();
}

TEST(TraceQueueTest, ContextOfAnExitedThreadStaysUntilDrained)
{
	Haxel::TraceContextRegistry& registry = Haxel::TraceContextRegistry::Get();
	TraceThreadContext* mine = TraceThreadContext::GetOrCreateCurrent();
	ASSERT_NE(mine, nullptr);
	EXPECT_EQ(TraceThreadContext::GetCurrent(), mine);
	EXPECT_EQ(TraceThreadContext::GetOrCreateCurrent(), mine);

	TraceThreadContext* exited = nullptr;
	std::string exitedId;
	std::thread([&] {
		exited = TraceThreadContext::GetOrCreateCurrent();
		exitedId = std::to_string(::gettid());
		exited->Write(3, Haxel::TraceClock::ReadTsc(), 0, "last words", 10);
	}).join();
	ASSERT_NE(exited, nullptr);
	EXPECT_NE(exited, mine);
	EXPECT_FALSE(exited->IsValid());
	EXPECT_TRUE(mine->IsValid());
	EXPECT_EQ(std::string(exited->GetThreadId().data(), exited->GetThreadId().size()), exitedId);
	EXPECT_GE(registry.GetInvalidatedCount(), 1u);

	Haxel::TraceContextList cache;
	registry.RequestRefresh();
	registry.RefreshCache(cache);
	ASSERT_LT(cache.IndexOf(exited), cache.GetSize());
	ASSERT_LT(cache.IndexOf(mine), cache.GetSize());
	EXPECT_LT(cache.IndexOf(mine), cache.IndexOf(exited));

	// Its record is still unread: it stays.
	registry.RemoveFinished(cache);
	ASSERT_LT(cache.IndexOf(exited), cache.GetSize());

	Haxel::TraceClock clock;
	clock.Initialize();
	ASSERT_EQ(exited->PullRecords(clock, INT64_MAX), 1u);
	EXPECT_EQ(std::string(exited->GetEvents().Front().message.data(), exited->GetEvents().Front().message.size()), "last words");
	registry.RemoveFinished(cache);
	// A buffered event still counts as unfinished.
	ASSERT_LT(cache.IndexOf(exited), cache.GetSize());
	exited->GetEvents().PopFront();
	registry.RemoveFinished(cache);
	EXPECT_EQ(cache.IndexOf(exited), cache.GetSize());
	EXPECT_LT(cache.IndexOf(mine), cache.GetSize());

	registry.RequestRefresh();
	registry.RefreshCache(cache);
	EXPECT_EQ(cache.IndexOf(exited), cache.GetSize());
	EXPECT_LT(cache.IndexOf(mine), cache.GetSize());
}
