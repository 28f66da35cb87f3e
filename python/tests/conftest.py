"""Shared fixtures: a switch that is closed after each test, and the two flavours."""
import pytest

import intfvlanid as iv


@pytest.fixture
def sw():
    switch = iv.Switch()
    yield switch
    switch.close()


@pytest.fixture(params=["single", "set"])
def flavour(request):
    return request.param
