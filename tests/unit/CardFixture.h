/*
 * Gives each test a fresh PC/SC double with one present reader whose ATR is 3B 02. SetUp installs
 * a card function; tests fill answers before transmitting and read sent afterwards. connect opens
 * a SmartCard on that reader.
 */
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Context.h"
#include "PcscDouble.h"
#include "SmartCard.h"

// A card behind the test double that answers from a queue and records what it was sent.
class ScriptedCardTest : public testing::Test {
protected:
    using Bytes = pcsc_double::Bytes;

    void SetUp() override
    {
        pcsc_double::reset();
        answers.clear();
        sent.clear();
        pcsc_double::script().readers = {{"Test Reader 00 00", SCARD_STATE_PRESENT, {0x3B, 0x02}}};
        // The lambda captures this, and an empty queue answers 90 00, so commands beyond the
        // scripted ones still succeed.
        pcsc_double::script().card = [this](const Bytes& command) -> std::optional<Bytes> {
            sent.push_back(command);
            if (answers.empty()) {
                return Bytes{0x90, 0x00};
            }
            Bytes answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }

    std::unique_ptr<zizu_rav::SmartCard> connect()
    {
        // Uses the same reader name and ATR as the reader scripted in SetUp.
        return std::make_unique<zizu_rav::SmartCard>(std::make_shared<zizu_rav::Context>(), "Test Reader 00 00",
                                                     Bytes{0x3B, 0x02});
    }

    std::deque<Bytes> answers;
    std::vector<Bytes> sent;
};
